# Run by CPack once the packages are made, before it copies them to
# CPACK_PACKAGE_DIRECTORY: writes SHA256SUMS there, one "HASH  NAME" line per
# package, the form sha256sum -c reads.
if(NOT CPACK_PACKAGE_FILES OR NOT CPACK_PACKAGE_DIRECTORY)
  message(FATAL_ERROR "write_sha256sums.cmake: CPack reported no package or no package directory")
endif()
set(sums "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  file(SHA256 "${package}" hash)
  get_filename_component(name "${package}" NAME)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${sums}")
message(STATUS "SHA256SUMS written to ${CPACK_PACKAGE_DIRECTORY}")
