# Writes a text file that Notepad shows right on any Windows: CRLF line ends,
# and a UTF-8 byte-order mark when asked, without which Notepad before
# Windows 10 reads the bytes in the ANSI code page. @PROJECT_VERSION@ in the
# input becomes VERSION.
#   cmake -DINPUT=... -DOUTPUT=... -DVERSION=... [-DBOM=ON] -P notepad_text.cmake
foreach(variable INPUT OUTPUT VERSION)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "notepad_text.cmake: ${variable} is not set")
  endif()
endforeach()
file(READ "${INPUT}" text)
string(REPLACE "@PROJECT_VERSION@" "${VERSION}" text "${text}")
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
if(BOM)
  string(ASCII 239 187 191 bom)  # EF BB BF
  string(PREPEND text "${bom}")
endif()
file(WRITE "${OUTPUT}" "${text}")
