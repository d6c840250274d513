# Makes the copy of a text file that the programs carry: UTF-8 with a
# byte-order mark and CR LF line ends, ending with a line break.
#   cmake -DIN=<file> -DOUT=<file> -P CarriedText.cmake
file(READ "${IN}" text)
string(REGEX REPLACE "^﻿" "" text "${text}")
string(REPLACE "\r\n" "\n" text "${text}")
if(NOT text MATCHES "\n$")
  string(APPEND text "\n")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUT}" "﻿${text}")
