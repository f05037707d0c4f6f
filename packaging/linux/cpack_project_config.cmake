# Read by cpack before it makes the Debian package: the time the package's
# archives carry (CPack's DEB generator reads SOURCE_DATE_EPOCH for every
# member's time), from the environment, the last commit or the release date.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/source_date_epoch.cmake)
lichuan_source_date_epoch(_lichuan_epoch ${CPACK_LICHUAN_SOURCE_DIR} _lichuan_epoch_origin)
set(ENV{SOURCE_DATE_EPOCH} ${_lichuan_epoch})
message(STATUS "Package files dated ${_lichuan_epoch} (${_lichuan_epoch_origin})")
