# Project-wide helpers: dependencies, warning flags, libraries and tests.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(YARVO_BUILD_TESTS OR YARVO_BUILD_BENCH)
  find_package(GTest REQUIRED)
endif()
if(YARVO_BUILD_BENCH)
  pkg_check_modules(BENCHMARK IMPORTED_TARGET benchmark)
endif()

# One imported target per Debian -dev package, named PkgConfig::<name>.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0 gobject-2.0)
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
# libcrypto only (SHA-256, constant-time compares); libcurl brings its own TLS.
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(NLOHMANN REQUIRED IMPORTED_TARGET nlohmann_json)

add_library(yarvo_warnings INTERFACE)
target_compile_options(yarvo_warnings INTERFACE -Wall -Wextra)
if(YARVO_WERROR)
  target_compile_options(yarvo_warnings INTERFACE -Werror)
endif()
if(YARVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()

# yarvo_add_subdirectories(<folder>...): adds the listed folders, in order.
# Every folder beside them that has a CMakeLists.txt must be listed: one left
# out stops the configure instead of being skipped in silence. The list
# decides what is built; the look at the folders only checks it.
function(yarvo_add_subdirectories)
  file(GLOB list_files RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file IN LISTS list_files)
    get_filename_component(folder ${list_file} DIRECTORY)
    if(NOT folder IN_LIST ARGN)
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${folder} has a CMakeLists.txt, but "
                          "${CMAKE_CURRENT_LIST_FILE} does not list it")
    endif()
  endforeach()
  foreach(folder IN LISTS ARGN)
    add_subdirectory(${folder})
  endforeach()
endfunction()

# yarvo_library(<target> SOURCES ... [LIBS ...])
function(yarvo_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${YARVO_ROOT})
  target_link_libraries(${target} PUBLIC ${ARG_LIBS} PRIVATE yarvo_warnings)
endfunction()

# gtest_discover_tests flattens its PROPERTIES into one list, so a
# list-valued property (two labels, two environment entries) would swallow
# the properties after it. Set them instead from a file that ctest reads
# after the discovered tests, where the tests' names are known.
function(yarvo_discovered_test_properties name labels timeout)
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${file}" "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS [==[${labels}]==]\n"
    "    TIMEOUT ${timeout}\n"
    "    ENVIRONMENT [==[YARVO_SOURCE_DIR=${YARVO_ROOT};YARVO_BUILD_DIR=${CMAKE_BINARY_DIR}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

if(YARVO_BUILD_TESTS OR YARVO_BUILD_BENCH)
  include(GoogleTest)
endif()

# yarvo_test(<name> SOURCES ... [LIBS ...] [LABELS unit|e2e|keyring ...] [TIMEOUT s] [LAUNCHER command ...])
# A GoogleTest program registered with ctest as one test per case, named
# "<name>.<Suite>.<Case>" so that `ctest -R <name>` selects the program's
# cases; with LAUNCHER, ctest runs the program (listing and cases) as
# `<launcher...> <program> <args>`.
function(yarvo_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;LAUNCHER" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${YARVO_ROOT})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} yarvo_test_support GTest::gmock GTest::gtest_main yarvo_warnings)
  if(ARG_LAUNCHER)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${ARG_LAUNCHER}")
  endif()
  # A parameterised case is named by its table's name generator alone, not
  # followed by the bytes of its parameter.
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    NO_PRETTY_VALUES
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
  yarvo_discovered_test_properties(${name} "${ARG_LABELS}" ${ARG_TIMEOUT})
endfunction()

# yarvo_e2e_test(<name> SOURCES ... [LIBS ...] [LABELS extra ...] [TIMEOUT s])
# An end-to-end GoogleTest program (label e2e, plus any LABELS given), linked
# with yarvo_fakes, each case run through tests/fakes/in-netns: a private
# network where the service host names reach the stand-ins through the CONNECT
# proxy, and a test CA that the system trusts. Cases are "<name>.<Suite>.<Case>".
function(yarvo_e2e_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  yarvo_test(${name}
    SOURCES ${ARG_SOURCES}
    LIBS ${ARG_LIBS} yarvo_fakes
    LABELS e2e ${ARG_LABELS}
    TIMEOUT ${ARG_TIMEOUT}
    LAUNCHER ${YARVO_ROOT}/tests/fakes/in-netns)
endfunction()
