# The download site's hosts, fixed when a program is built, and every place
# they are chosen.
#
# The resolver names the image host in the first hop's end marker: one per
# build, in generated/site_image_host.h. A window program's address box starts
# with a page on the page host: one per window program, in its own
# default_page_address.h, because the tests build a second window whose page
# is a loopback demo site. The defaults are placeholders under the reserved
# .example domain; whoever builds for the real site sets both.
set(LICHUAN_PAGE_HOST "www.lichuan.example" CACHE STRING "Host of the default page address")
set(LICHUAN_IMAGE_HOST "img.lichuan.example" CACHE STRING "Host of the site's image server")

configure_file(${PROJECT_SOURCE_DIR}/web/site_image_host.h.in ${PROJECT_BINARY_DIR}/generated/site_image_host.h @ONLY)

# lichuan_default_page_address(TARGET PAGE_HOST): TARGET's window starts with
# a page on PAGE_HOST.
function(lichuan_default_page_address target page_host)
  set(dir ${PROJECT_BINARY_DIR}/default_page_address/${target})
  configure_file(${PROJECT_SOURCE_DIR}/ui/default_page_address.h.in ${dir}/default_page_address.h @ONLY)
  target_include_directories(${target} PRIVATE ${dir})
endfunction()
