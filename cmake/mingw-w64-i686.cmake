# The Windows 32-bit x86 cross-build; the program runs on 32- and 64-bit
# Windows alike.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
