# Flags that make the same source give the same bytes whatever directory it
# is built in, and whenever. Included before any target is defined, so that
# every build, a user's as much as a release's, gets them.

# Paths of the source and build trees are written into debug information
# and __FILE__; the linked program's build id is a hash over all of it, so
# even a stripped Linux program would differ. Both trees get fixed names:
# the build tree's mapping comes last so that GCC and clang, which try the
# last matching mapping first, use it for a build tree inside the source
# tree. The debugger finds the sources under the mapped name, or after
# "set substitute-path /usr/src/debug/lichuan-VERSION YOUR-CHECKOUT".
set(LICHUAN_DEBUG_SOURCE_DIR /usr/src/debug/lichuan-${PROJECT_VERSION})
add_compile_options(
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=${LICHUAN_DEBUG_SOURCE_DIR}>"
  "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=${LICHUAN_DEBUG_SOURCE_DIR}/build>"
  # __DATE__, __TIME__ and __TIMESTAMP__ would put the build's time into the
  # program: a warning, as Debian's build flags have it.
  "$<$<COMPILE_LANGUAGE:C,CXX>:-Wdate-time>")

if(WIN32)
  # The PE header's time stamp would be the time of linking; 0 says "none".
  # The linker writes no build id into a PE file unless asked to.
  add_link_options(LINKER:--no-insert-timestamp)
endif()

# Directories that install() creates get these modes whatever the builder's
# umask is, as the files do (the Debian package is made from this tree).
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
