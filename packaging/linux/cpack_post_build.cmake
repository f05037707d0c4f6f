# Run by CPack once the package is made, before it copies it to
# CPACK_PACKAGE_DIRECTORY: gives the package's ar members fixed modes, then
# writes SHA256SUMS beside where the package goes.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/sha256sums.cmake)
if(NOT CPACK_PACKAGE_FILES OR NOT CPACK_PACKAGE_DIRECTORY)
  message(FATAL_ERROR "cpack_post_build.cmake: CPack reported no package or no package directory")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${CPACK_LICHUAN_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/deb_member_modes.py ${package}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cpack_post_build.cmake: could not set the member modes of ${package}")
  endif()
endforeach()
lichuan_write_sha256sums(${CPACK_PACKAGE_DIRECTORY} ${CPACK_PACKAGE_FILES})
message(STATUS "SHA256SUMS written to ${CPACK_PACKAGE_DIRECTORY}")
