# The GTK window program. A function, so that the tests can build a second
# copy whose default page address points at a loopback demo site.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)

# The icon's bytes as a C++ array, so the program file carries its own icon.
set(_lichuan_icon ${CMAKE_CURRENT_LIST_DIR}/../lichuan.ico)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_lichuan_icon})
file(READ ${_lichuan_icon} _lichuan_icon_hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," _lichuan_icon_bytes "${_lichuan_icon_hex}")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/lichuan_icon_data.cpp
     CONTENT "#include <cstddef>\nextern const unsigned char kLichuanIcon[] = {@_lichuan_icon_bytes@};\nextern const std::size_t kLichuanIconSize = sizeof(kLichuanIcon);\n")

add_library(lichuan_gtk_platform STATIC
  ${CMAKE_CURRENT_LIST_DIR}/action_platform_gtk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/outer_size_gtk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_icon.cpp
  ${CMAKE_BINARY_DIR}/generated/lichuan_icon_data.cpp)
target_link_libraries(lichuan_gtk_platform PUBLIC lichuan_actions PkgConfig::GTK3)

# lichuan_gtk_program(NAME HOSTS_DIR): the window program whose window
# definition reads the site_hosts.h found in HOSTS_DIR.
function(lichuan_gtk_program name hosts_dir)
  add_executable(${name} ${PROJECT_SOURCE_DIR}/main.cpp
                 ${PROJECT_SOURCE_DIR}/ui/gtk/controls_gtk.cpp
                 ${PROJECT_SOURCE_DIR}/ui/gtk/main_window_gtk.cpp)
  target_include_directories(${name} BEFORE PRIVATE ${hosts_dir})
  target_link_libraries(${name} PRIVATE lichuan_gtk_platform)
endfunction()
