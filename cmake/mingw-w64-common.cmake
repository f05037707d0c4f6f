# Cross-compiles for Windows with Debian's MinGW-w64 (posix threads, so
# std::mutex and std::thread exist). The including toolchain file sets
# CMAKE_SYSTEM_PROCESSOR to x86_64 or i686. Every program is linked
# statically so that it runs on a bare Windows with no DLL beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(lichuan_mingw_triple ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)

set(CMAKE_C_COMPILER ${lichuan_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${lichuan_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${lichuan_mingw_triple}-windres)
# Named here because CMake's search for them trips over the "-posix" suffix.
set(CMAKE_OBJCOPY ${lichuan_mingw_triple}-objcopy CACHE FILEPATH "objcopy of the MinGW-w64 binutils")
set(CMAKE_STRIP ${lichuan_mingw_triple}-strip CACHE FILEPATH "strip of the MinGW-w64 binutils")

set(CMAKE_FIND_ROOT_PATH /usr/${lichuan_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
