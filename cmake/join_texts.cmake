cmake_minimum_required(VERSION 3.25)
# Writes the files of PARTS, one after another and unchanged, into OUTPUT: a
# script kept in one file per feature becomes the one script a page is given.
#
#   cmake -DOUTPUT=<file> "-DPARTS=<first>;<second>;..." -P join_texts.cmake

if(NOT OUTPUT OR NOT PARTS)
  message(FATAL_ERROR "usage: cmake -DOUTPUT=<file> -DPARTS=<files> -P join_texts.cmake")
endif()
set(joined "")
foreach(part IN LISTS PARTS)
  file(READ ${part} text)
  string(APPEND joined "${text}")
endforeach()
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(WRITE ${OUTPUT} "${joined}")
