# Puts the scripts of the HTML entry pages into the program: writes a C++ source that holds
# each script's bytes, so the page head carries the scripts themselves and needs no file
# outside the program.
#
#   cmake -DOUTPUT=<file.cpp> -DSCRIPTS=<symbol>=<file>[;<symbol>=<file>...] -P EmbedPageScripts.cmake
#
# Each <symbol> becomes a `std::string_view corvane::embedded::<symbol>()` holding the file's
# bytes. The script fails, and with it the build, when a file is missing or holds a text that
# would end or disturb the <script> block it is put in: "</script" in any letter case (ends
# the block) or "<!--" (makes the HTML parser look past a later "</script>").

if(NOT OUTPUT OR NOT SCRIPTS)
  message(FATAL_ERROR "EmbedPageScripts: OUTPUT and SCRIPTS are required")
endif()

set(body "")
foreach(entry IN LISTS SCRIPTS)
  if(NOT entry MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.+)$")
    message(FATAL_ERROR "EmbedPageScripts: bad entry '${entry}' (expected symbol=file)")
  endif()
  set(symbol "${CMAKE_MATCH_1}")
  set(file "${CMAKE_MATCH_2}")
  if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
    message(FATAL_ERROR "entry-page script missing: ${file} (run scripts/setup)")
  endif()
  file(READ "${file}" text)
  string(TOLOWER "${text}" lowered)
  foreach(forbidden "</script" "<!--")
    string(FIND "${lowered}" "${forbidden}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "entry-page script ${file} holds \"${forbidden}\", which would break "
                          "the <script> block of the page head")
    endif()
  endforeach()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  # Every byte as a \x escape; a line of the source ends after each of the script's own.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(REPLACE "\\x0a" "\\x0a\"\n    \"" escaped "${escaped}")
  string(APPEND body
    "// ${file}\n"
    "std::string_view ${symbol}() {\n"
    "  static constexpr char bytes[] =\n    \"${escaped}\";\n"
    "  return std::string_view(bytes, ${size});\n"
    "}\n\n")
endforeach()

string(CONCAT content "// Made by cmake/EmbedPageScripts.cmake at build time; do not edit.\n"
            "#include <string_view>\n\n"
            "namespace corvane::embedded {\n\n${body}} // namespace corvane::embedded\n")
file(WRITE "${OUTPUT}" "${content}")
