# The public header refuses RunFTP(char*) at compile time, with a message that names
# the helper to use (QuorinHostStringNew), in C and in C++.
#   cmake -DCOMPILER=<cc> -DLANG=<c|c++> -DINCLUDE=<dir> -DSOURCE=<file.c> -P HeaderRejectsCharPointer.cmake
if(LANG STREQUAL "c++")
  set(lang_args -x c++)
else()
  set(lang_args -x c)
endif()
execute_process(COMMAND ${COMPILER} ${lang_args} -fsyntax-only -I${INCLUDE} ${SOURCE}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(code EQUAL 0)
  message(FATAL_ERROR "${LANG}: RunFTP(char*) compiled; the header must refuse it:\n${out}")
endif()
if(NOT out MATCHES "QuorinHostStringNew")
  message(FATAL_ERROR "${LANG}: the compiler refused RunFTP(char*) without naming QuorinHostStringNew:\n${out}")
endif()
string(REGEX MATCH "[^\n]*QuorinHostStringNew[^\n]*" line "${out}")
message(STATUS "${LANG}: refused, ${line}")
