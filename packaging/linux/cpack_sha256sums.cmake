# Run by CPack once the package is made, before it copies it to
# CPACK_PACKAGE_DIRECTORY: writes SHA256SUMS there, beside it.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/sha256sums.cmake)
if(NOT CPACK_PACKAGE_FILES OR NOT CPACK_PACKAGE_DIRECTORY)
  message(FATAL_ERROR "cpack_sha256sums.cmake: CPack reported no package or no package directory")
endif()
lichuan_write_sha256sums(${CPACK_PACKAGE_DIRECTORY} ${CPACK_PACKAGE_FILES})
message(STATUS "SHA256SUMS written to ${CPACK_PACKAGE_DIRECTORY}")
