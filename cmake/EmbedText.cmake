# yarvo_embed_text(<target> <symbol> <file>)
#
# Embeds a UTF-8 text file (an injected page script, say) into <target> as
#   namespace yarvo::embedded { extern const std::string_view <symbol>; }
# declared in "embedded/<symbol>.h". The file is turned into bytes at build
# time, so it is kept exactly as written and never escaped by hand; editing it
# rebuilds the target.
include_guard(GLOBAL)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# The generators live with the rest of the configuration's tools.
set(YARVO_EMBED_TOOLS_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/config/tools CACHE INTERNAL "")

function(yarvo_embed_text target symbol file)
  get_filename_component(source ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(out_dir ${CMAKE_BINARY_DIR}/generated/embedded)
  add_custom_command(
    OUTPUT ${out_dir}/${symbol}.h ${out_dir}/${symbol}.cpp
    COMMAND ${CMAKE_COMMAND} -E make_directory ${out_dir}
    COMMAND ${Python3_EXECUTABLE} ${YARVO_EMBED_TOOLS_DIR}/embed_text.py ${symbol} ${source}
            ${out_dir}/${symbol}.h ${out_dir}/${symbol}.cpp embedded/${symbol}.h
    DEPENDS ${source} ${YARVO_EMBED_TOOLS_DIR}/embed_text.py ${YARVO_EMBED_TOOLS_DIR}/embed_bytes.py
    COMMENT "Embedding ${file} as ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out_dir}/${symbol}.cpp ${out_dir}/${symbol}.h)
  target_include_directories(${target} PUBLIC ${CMAKE_BINARY_DIR}/generated)
endfunction()
