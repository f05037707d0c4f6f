# The marker table, kept as data in web/hop_markers.txt, compiled into the
# program: generated/hop_markers.h defines LICHUAN_HOP_MARKERS, the three
# hops' {start, end} as CP936 string literals with the image host filled in,
# and LICHUAN_HOP_MARKERS_VERSION, the table's version line, which a table
# published later must be above (with its expires and site lines, as
# written, when it has them).
# The build reads the file with the program's own reader (web/marker_table.*)
# in lichuan-hop-markers (web/hop_markers_main.cpp), so the format has one
# reading; a line it refuses fails the build, naming the line. An edit of the
# file remakes the header at the next build.
#
# A cross-build cannot run the programs it builds: there,
# lichuan-hop-markers is built for this machine by a build of its own of
# this source tree with LICHUAN_HOST_TOOLS_ONLY (in host-tools/ of the build
# tree), as the portable build has it (CP936 from encoding/'s own tables),
# unless LICHUAN_HOP_MARKERS_TOOL names one built before.

set(LICHUAN_HOP_MARKERS_FILE ${PROJECT_SOURCE_DIR}/web/hop_markers.txt)
option(LICHUAN_HOST_TOOLS_ONLY "Build only the programs a build runs (for a cross-build, on the build machine)" OFF)
set(LICHUAN_HOP_MARKERS_TOOL "" CACHE FILEPATH
    "A lichuan-hop-markers for the build machine, for a cross-build (empty: built in host-tools/)")

# generated/hop_markers.h, written from web/hop_markers.txt by
# lichuan-hop-markers, as one of TARGET's sources.
function(lichuan_hop_markers_header target)
  set(header ${PROJECT_BINARY_DIR}/generated/hop_markers.h)
  if(NOT CMAKE_CROSSCOMPILING)
    set(tool lichuan-hop-markers)
  elseif(LICHUAN_HOP_MARKERS_TOOL)
    set(tool ${LICHUAN_HOP_MARKERS_TOOL})
  else()
    include(ExternalProject)
    set(host_tools ${PROJECT_BINARY_DIR}/host-tools)
    set(tool ${host_tools}/web/lichuan-hop-markers${CMAKE_HOST_EXECUTABLE_SUFFIX})
    # Built every time, as the parent cannot see its sources change; when
    # nothing changed, the tool is left as it was and nothing after it runs.
    ExternalProject_Add(lichuan_host_tools
                        SOURCE_DIR ${PROJECT_SOURCE_DIR}
                        BINARY_DIR ${host_tools}
                        CMAKE_ARGS -DLICHUAN_HOST_TOOLS_ONLY=ON -DCMAKE_BUILD_TYPE=Release
                                   -DLICHUAN_WERROR=${LICHUAN_WERROR}
                        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target lichuan-hop-markers
                        BUILD_ALWAYS ON
                        BUILD_BYPRODUCTS ${tool}
                        INSTALL_COMMAND "")
  endif()
  add_custom_command(OUTPUT ${header}
                     COMMAND ${tool} ${LICHUAN_HOP_MARKERS_FILE} "${LICHUAN_IMAGE_HOST}" ${header}
                     DEPENDS ${tool} ${LICHUAN_HOP_MARKERS_FILE}
                     COMMENT "Reading web/hop_markers.txt into generated/hop_markers.h"
                     VERBATIM)
  target_sources(${target} PRIVATE ${header})
endfunction()
