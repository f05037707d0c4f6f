# Writes the Windows release zip and SHA256SUMS beside it, run by the package
# target every time (the last commit's date may have changed, which no file
# dependency shows):
#   cmake -DSOURCE_DIR=... -DPYTHON=... -DOUTPUT=.../NAME.zip \
#         -P make_zip.cmake -- NAME-IN-ZIP=FILE...
foreach(variable SOURCE_DIR PYTHON OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "make_zip.cmake: ${variable} is not set")
  endif()
endforeach()
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/source_date_epoch.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/sha256sums.cmake)

set(members "")
set(after_separator FALSE)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(index RANGE ${last})
  if(after_separator)
    list(APPEND members "${CMAKE_ARGV${index}}")
  elseif(CMAKE_ARGV${index} STREQUAL "--")
    set(after_separator TRUE)
  endif()
endforeach()
if(NOT members)
  message(FATAL_ERROR "make_zip.cmake: nothing to put in ${OUTPUT}")
endif()

lichuan_source_date_epoch(epoch ${SOURCE_DIR} origin)
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/write_zip.py ${OUTPUT} ${epoch} ${members}
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "make_zip.cmake: writing ${OUTPUT} failed")
endif()
get_filename_component(directory ${OUTPUT} DIRECTORY)
lichuan_write_sha256sums(${directory} ${OUTPUT})
message(STATUS "${OUTPUT} and SHA256SUMS written, files dated ${epoch} (${origin})")
