# The Windows release package: cmake --build --preset windows --target package
# gives lichuan-VERSION-win64.zip (win32 from the 32-bit preset) and
# SHA256SUMS in the build directory.

# The texts of the package, made for Notepad: CRLF, and the byte-order mark
# on the Chinese one.
set(readme ${PROJECT_BINARY_DIR}/package/说明.txt)
set(licence ${PROJECT_BINARY_DIR}/package/LICENSE.txt)
set(notepad_text ${CMAKE_CURRENT_LIST_DIR}/notepad_text.cmake)
add_custom_command(OUTPUT ${readme}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_CURRENT_LIST_DIR}/说明.txt.in -DOUTPUT=${readme}
          -DVERSION=${PROJECT_VERSION} -DBOM=ON -P ${notepad_text}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/说明.txt.in ${notepad_text}
  VERBATIM)
add_custom_command(OUTPUT ${licence}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${PROJECT_SOURCE_DIR}/LICENSE -DOUTPUT=${licence}
          -DVERSION=${PROJECT_VERSION} -P ${notepad_text}
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${notepad_text}
  VERBATIM)
add_custom_target(lichuan-package-texts ALL DEPENDS ${readme} ${licence})

install(TARGETS lichuan lichuan-resolve RUNTIME DESTINATION .)
install(FILES ${readme} ${licence} DESTINATION .)

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(windows_bits win64)
else()
  set(windows_bits win32)
endif()
# The zip is written by a script of its own rather than CPack's, whose zips
# carry the builder's user and group ids and times in the builder's time zone.
set(zip ${PROJECT_BINARY_DIR}/lichuan-${PROJECT_VERSION}-${windows_bits}.zip)
add_custom_target(package
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DPYTHON=${LICHUAN_PYTHON3} -DOUTPUT=${zip}
          -P ${CMAKE_CURRENT_LIST_DIR}/make_zip.cmake --
          $<TARGET_FILE_NAME:lichuan>=$<TARGET_FILE:lichuan>
          $<TARGET_FILE_NAME:lichuan-resolve>=$<TARGET_FILE:lichuan-resolve>
          说明.txt=${readme} LICENSE.txt=${licence}
  DEPENDS ${readme} ${licence}
  BYPRODUCTS ${zip} ${PROJECT_BINARY_DIR}/SHA256SUMS
  COMMENT "Writing ${zip} and SHA256SUMS"
  VERBATIM)
add_dependencies(package lichuan lichuan-resolve)
