# What every Windows program of the release gets: version information and
# the manifest from the project version, its debug information split off in
# release builds, and, when a certificate is given, a signature. Included
# before the programs are defined.

enable_language(RC)

# 5.2 -> 5.2.0.0, the four-part form Windows uses.
set(LICHUAN_VERSION_QUAD "")
foreach(part MAJOR MINOR PATCH TWEAK)
  set(number "${PROJECT_VERSION_${part}}")
  if(number STREQUAL "")
    set(number 0)
  endif()
  list(APPEND LICHUAN_VERSION_QUAD ${number})
endforeach()
list(JOIN LICHUAN_VERSION_QUAD "," LICHUAN_VERSION_COMMAS)
list(JOIN LICHUAN_VERSION_QUAD "." LICHUAN_VERSION_QUAD)

set(LICHUAN_MANIFEST ${PROJECT_BINARY_DIR}/generated/lichuan.manifest)
configure_file(${PROJECT_SOURCE_DIR}/ui/win32/lichuan.manifest.in ${LICHUAN_MANIFEST} @ONLY)

# Gives a program its VERSIONINFO resource and the manifest.
function(lichuan_version_resource target description)
  set(LICHUAN_RC_INTERNAL_NAME ${target})
  set(LICHUAN_RC_FILE_NAME ${target}.exe)
  set(LICHUAN_RC_DESCRIPTION "${description}")
  set(script ${PROJECT_BINARY_DIR}/generated/${target}_version.rc)
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/version_info.rc.in ${script} @ONLY)
  target_sources(${target} PRIVATE ${script})
  # windres does not see a change of the manifest it embeds.
  set_property(SOURCE ${script} APPEND PROPERTY OBJECT_DEPENDS ${LICHUAN_MANIFEST})
endfunction()

# Release executables ship without their debug information; it stays beside
# them as NAME.exe.debug, which the executable names (gnu-debuglink), so that
# gdb or addr2line -e NAME.exe.debug can still read a crash address.
function(lichuan_split_debug_information target)
  if(NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    return()
  endif()
  set(exe $<TARGET_FILE:${target}>)
  # objcopy and strip write the time they run into the PE header of what
  # they write, unless SOURCE_DATE_EPOCH names one: 0, as the linker's
  # --no-insert-timestamp gives. The debug file's bytes count too: the
  # executable carries their CRC in its debug link.
  set(binutils ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${binutils} ${CMAKE_OBJCOPY} --only-keep-debug ${exe} ${exe}.debug
    COMMAND ${binutils} ${CMAKE_STRIP} --strip-all ${exe}
    COMMAND ${binutils} ${CMAKE_OBJCOPY} --add-gnu-debuglink=${exe}.debug ${exe}
    VERBATIM)
endfunction()

# Debian's python3 runs the build's small scripts: its zlib is part of what
# makes the zip's bytes, so another interpreter first on the PATH would
# make another zip.
find_program(LICHUAN_PYTHON3 python3 HINTS /usr/bin REQUIRED)

# Signing with Authenticode, when a certificate is given. Without it nothing
# is signed and the executables are the reproducible ones.
set(LICHUAN_SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file to sign the Windows executables with (password in the environment variable LICHUAN_SIGN_PASSWORD); empty: unsigned")
if(LICHUAN_SIGN_PKCS12 AND NOT EXISTS "${LICHUAN_SIGN_PKCS12}")
  message(FATAL_ERROR "LICHUAN_SIGN_PKCS12: no file ${LICHUAN_SIGN_PKCS12}")
endif()

# Once the executable is final: padded and given its real PE checksum, so
# that a signature added on top can be removed again to give back these
# very bytes; then signed when a certificate is given.
function(lichuan_finish_executable target description)
  set(exe $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${LICHUAN_PYTHON3} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/finish_pe.py ${exe}
    VERBATIM)
  if(LICHUAN_SIGN_PKCS12)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/sign.sh ${LICHUAN_SIGN_PKCS12} ${exe} "${description}"
      VERBATIM)
  endif()
endfunction()

# All of it, for a program of the release; called where the target is made.
function(lichuan_release_program target description)
  lichuan_version_resource(${target} "${description}")
  lichuan_split_debug_information(${target})
  lichuan_finish_executable(${target} "${description}")
endfunction()
