# Every key of the key table (src/job/ZELTKeys.cpp) is listed by quorinftp --help,
# in the manual page's KEYS section and in the README's key table; a key that one
# of them lists is a key of the table. A new key is one row of the table: this
# check names each place that still lacks it.
#   cmake -DKEY_NAMES=<key_names program> -DHOST=<quorinftp> -DEMULATOR=<runner or "">
#         -DMAN=<docs/quorinftp.1.in> -DREADME=<README.md> -P KeyListsCheck.cmake
cmake_minimum_required(VERSION 3.20)
set(failures 0)
macro(fail text)
  message(SEND_ERROR "${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

execute_process(COMMAND ${EMULATOR} ${KEY_NAMES} RESULT_VARIABLE code OUTPUT_VARIABLE names TIMEOUT 120)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${KEY_NAMES} failed (${code})")
endif()
string(REPLACE "\r" "" names "${names}")
string(STRIP "${names}" names)
string(REPLACE "\n" ";" keys "${names}")
list(LENGTH keys n)
if(n LESS 10)
  message(FATAL_ERROR "the key table gave only ${n} names: ${keys}")
endif()

# section(<out> <text> <start> <next> <missing>): the part of <text> after <start>
# up to the next <next> (a header of the same level), found by plain search (a
# CMake regular expression's "." stops at a line's end). It begins with a line end,
# so that its first line is found as every other is.
function(section out text start next missing)
  string(FIND "${text}" "${start}" from)
  if(from EQUAL -1)
    message(FATAL_ERROR "${missing}")
  endif()
  string(LENGTH "${start}" skip)
  math(EXPR from "${from} + ${skip}")
  string(SUBSTRING "${text}" ${from} -1 rest)
  string(FIND "${rest}" "${next}" to)
  if(NOT to EQUAL -1)
    string(SUBSTRING "${rest}" 0 ${to} rest)
  endif()
  set(${out} "\n${rest}" PARENT_SCOPE)
endfunction()

# --help: each key begins a line of the key list ("  Key   meaning").
execute_process(COMMAND ${EMULATOR} ${HOST} --help RESULT_VARIABLE code OUTPUT_VARIABLE help TIMEOUT 120)
string(REPLACE "\r" "" help "${help}")
# The manual page: the KEYS section, where each key stands as a bold word of a
# .BR line (".BR User \", \" Pwd \" []\"").
file(READ ${MAN} man)
section(man_keys "${man}" "\n.SH KEYS\n" "\n.SH " "${MAN} has no KEYS section")
set(man_names)
string(REGEX MATCHALL "\n\\.BR [^\n]*" man_lines "${man_keys}")
foreach(line IN LISTS man_lines)
  string(REGEX REPLACE "^\n\\.BR " "" line "${line}")
  string(REGEX REPLACE "\"[^\"]*\"" " " line "${line}")
  string(REGEX MATCHALL "[A-Z][A-Za-z0-9]+" words "${line}")
  list(APPEND man_names ${words})
endforeach()
# The README: the rows of its key table ("| `Key` | default | meaning |").
# Only the section of the keys: other tables (the report's fields) name other things.
file(READ ${README} readme)
section(readme "${readme}" "\n## INI keys" "\n## " "${README} has no section \"INI keys\"")
string(REGEX MATCHALL "\n\\| `[A-Za-z0-9]+` \\|" readme_rows "${readme}")
set(readme_names)
foreach(row IN LISTS readme_rows)
  string(REGEX REPLACE "^\n\\| `([A-Za-z0-9]+)` \\|$" "\\1" k "${row}")
  list(APPEND readme_names ${k})
endforeach()

foreach(key IN LISTS keys)
  string(FIND "${help}" "\n  ${key} " at)
  if(at EQUAL -1)
    fail("quorinftp --help does not list key ${key} (tools/quorinftp.cpp)")
  endif()
  if(NOT key IN_LIST man_names)
    fail("the manual page's KEYS section does not list key ${key} (docs/quorinftp.1.in)")
  endif()
  if(NOT key IN_LIST readme_names)
    fail("the README's key table does not list key ${key} (README.md)")
  endif()
endforeach()
# And nothing more: a listed key that the table does not hold.
foreach(k IN LISTS man_names readme_names)
  if(NOT k IN_LIST keys)
    list(APPEND extra ${k})
  endif()
endforeach()
if(extra)
  list(REMOVE_DUPLICATES extra)
  fail("listed as keys but not in the key table: ${extra}")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} key list(s) out of step with the key table")
endif()
message(STATUS "${n} keys, each in --help, the manual page and the README: ${keys}")
