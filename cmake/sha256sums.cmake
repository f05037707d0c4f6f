# lichuan_write_sha256sums(DIRECTORY FILE...): writes DIRECTORY/SHA256SUMS
# with one "HASH  NAME" line per file, in the order given, the form that
# sha256sum -c reads.
function(lichuan_write_sha256sums directory)
  set(sums "")
  foreach(file IN LISTS ARGN)
    file(SHA256 "${file}" hash)
    get_filename_component(name "${file}" NAME)
    string(APPEND sums "${hash}  ${name}\n")
  endforeach()
  file(WRITE "${directory}/SHA256SUMS" "${sums}")
endfunction()
