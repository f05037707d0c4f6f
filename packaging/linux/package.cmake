# Installing the Linux programs like any desktop application, and the Debian
# package of them: the desktop entry, the icons in the hicolor theme, the
# AppStream metadata, manual pages and the Debian documentation files, all
# named after the application id and versioned by the project version.
include(GNUInstallDirs)

set(_linux ${CMAKE_CURRENT_LIST_DIR})
set(_staged ${PROJECT_BINARY_DIR}/packaging)
set(LICHUAN_RELEASE_DATE 2026-12-12)
set(LICHUAN_MAINTAINER "The lichuan authors <lichuan@lichuan.example>")
# Debian versions name the patch level; the project version may not.
if(PROJECT_VERSION_PATCH STREQUAL "")
  set(LICHUAN_PACKAGE_VERSION ${PROJECT_VERSION}.0)
else()
  set(LICHUAN_PACKAGE_VERSION ${PROJECT_VERSION})
endif()
execute_process(COMMAND date -u -R -d ${LICHUAN_RELEASE_DATE}
                OUTPUT_VARIABLE LICHUAN_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)

configure_file(${_linux}/lichuan.desktop.in ${_staged}/${LICHUAN_APPLICATION_ID}.desktop @ONLY)
configure_file(${_linux}/lichuan.metainfo.xml.in ${_staged}/${LICHUAN_APPLICATION_ID}.metainfo.xml @ONLY)
configure_file(${_linux}/changelog.in ${_staged}/changelog @ONLY)

# The Debian copyright file: the licence text of LICENSE, in the
# machine-readable format, where MIT is called Expat.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE _license_lines)
set(_copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\nUpstream-Name: lichuan\n\nFiles: *\n")
foreach(_line IN LISTS _license_lines)
  if(_line MATCHES "^Copyright \\(c\\) (.*)$")
    string(APPEND _copyright "Copyright: ${CMAKE_MATCH_1}\nLicense: Expat\n")
  elseif(_copyright MATCHES "License: Expat\n")
    if(_line STREQUAL "")
      string(APPEND _copyright " .\n")
    elseif(NOT _line STREQUAL "MIT License")
      string(APPEND _copyright " ${_line}\n")
    endif()
  endif()
endforeach()
string(REGEX REPLACE "License: Expat\n \\.\n" "License: Expat\n" _copyright "${_copyright}")
file(CONFIGURE OUTPUT ${_staged}/copyright CONTENT "${_copyright}" @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# The theme's bitmap sizes, rendered from the SVG at build time.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(_icon_sizes 16 24 32 48 64 128 256)
set(_icons)
foreach(_size IN LISTS _icon_sizes)
  set(_png ${_staged}/icons/${_size}/${LICHUAN_APPLICATION_ID}.png)
  add_custom_command(OUTPUT ${_png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_staged}/icons/${_size}
    COMMAND ${RSVG_CONVERT} --width ${_size} --height ${_size} --output ${_png} ${_linux}/lichuan.svg
    DEPENDS ${_linux}/lichuan.svg VERBATIM)
  list(APPEND _icons ${_png})
  install(FILES ${_png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps)
endforeach()

# lichuan-resolve's manual page is made from its own --help and --version by
# help2man at build time, so it names every option the program has. Dated by
# the release, not the build.
find_program(HELP2MAN help2man REQUIRED)
execute_process(COMMAND date -u -d ${LICHUAN_RELEASE_DATE} +%s
                OUTPUT_VARIABLE _release_epoch OUTPUT_STRIP_TRAILING_WHITESPACE)
add_custom_command(OUTPUT ${_staged}/lichuan-resolve.1
  COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${_release_epoch}
          ${HELP2MAN} --no-info --name "print the download address of a software page"
          --include ${_linux}/lichuan-resolve.h2m --output ${_staged}/lichuan-resolve.1
          "sh ${_linux}/help2man_usage.sh $<TARGET_FILE:lichuan-resolve>"
  DEPENDS lichuan-resolve ${_linux}/help2man_usage.sh ${_linux}/lichuan-resolve.h2m VERBATIM)

# Debian wants the changelog and manual pages compressed, without a time stamp.
set(_compressed)
foreach(_file ${_staged}/changelog ${_linux}/lichuan.1 ${_staged}/lichuan-resolve.1)
  get_filename_component(_name ${_file} NAME)
  add_custom_command(OUTPUT ${_staged}/${_name}.gz
    COMMAND sh -c "gzip -9n -c \"$0\" >\"$1\"" ${_file} ${_staged}/${_name}.gz
    DEPENDS ${_file} VERBATIM)
  list(APPEND _compressed ${_staged}/${_name}.gz)
endforeach()
add_custom_target(lichuan_linux_data ALL DEPENDS ${_icons} ${_compressed})

install(FILES ${_linux}/lichuan.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME ${LICHUAN_APPLICATION_ID}.svg)
install(FILES ${_staged}/${LICHUAN_APPLICATION_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${_staged}/${LICHUAN_APPLICATION_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${_staged}/lichuan.1.gz ${_staged}/lichuan-resolve.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${_staged}/copyright ${_staged}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Relocations resolved at start-up, so that they can be made read-only.
target_link_options(lichuan PRIVATE -Wl,-z,now)
target_link_options(lichuan-resolve PRIVATE -Wl,-z,now)

# The Debian package: cmake --build --preset linux --target package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lichuan)
set(CPACK_PACKAGE_VERSION ${LICHUAN_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LICHUAN_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ICU is loaded only when a host outside ASCII needs it, so the library
# scan does not see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libicu${LICHUAN_ICU_MAJOR})
# The window hands addresses to xdg-open when it is there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
# Reproducible: dated by SOURCE_DATE_EPOCH, which the project config script
# sets when cpack runs, and the ar members' modes fixed after; CPack itself
# gives every member root's ids and writes the members in order.
find_program(LICHUAN_PYTHON3 python3 HINTS /usr/bin REQUIRED)
set(CPACK_LICHUAN_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_LICHUAN_PYTHON3 ${LICHUAN_PYTHON3})
set(CPACK_PROJECT_CONFIG_FILE ${_linux}/cpack_project_config.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${_linux}/cpack_post_build.cmake)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-button download helper for a software download site")
# CPack puts the summary above this as the synopsis line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Paste the address of a software page on the download site into the window
and press its button: the program follows the site's pages to the final
download address and hands it to the browser or download manager.
.
The package also holds lichuan-resolve, which prints the download address
of a page on the command line.")
include(CPack)
