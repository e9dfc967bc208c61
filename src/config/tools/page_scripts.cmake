cmake_minimum_required(VERSION 3.25)
# Writes the injected page scripts (every *.js at the top of SOURCE_DIR) into
# OUTPUT_DIR with the build settings filled in. A script names a setting as
# @YARVO_<NAME>@, e.g. const SERVICE_DOMAIN = '@YARVO_SERVICE_DOMAIN@';
#
#   cmake -DSOURCE_DIR=<page-scripts> -DOUTPUT_DIR=<dir>
#         [-DYARVO_SERVICE_DOMAIN=... and the other YARVO_* settings] -P page_scripts.cmake
#
# The settings pass the same checks as at configure time, so what lands in a
# script is a plain host name, panel name or version and needs no escaping.

include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/BuildSettings.cmake)

set(settings YARVO_PANEL YARVO_SHELL_VERSION YARVO_SERVICE_DOMAIN YARVO_SERVICE_HOST YARVO_SECOND_HOST)
file(GLOB names RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.js)
if(NOT names)
  message(FATAL_ERROR "no page scripts in ${SOURCE_DIR}")
endif()
file(MAKE_DIRECTORY ${OUTPUT_DIR})
foreach(name IN LISTS names)
  file(READ ${SOURCE_DIR}/${name} text)
  foreach(setting IN LISTS settings)
    string(REPLACE "@${setting}@" "${${setting}}" text "${text}")
  endforeach()
  string(REGEX MATCH "@YARVO_[A-Z0-9_]*@" unknown "${text}")
  if(unknown)
    message(FATAL_ERROR "${name}: ${unknown} names no build setting")
  endif()
  file(WRITE ${OUTPUT_DIR}/${name} "${text}")
endforeach()
