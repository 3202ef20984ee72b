# The host program run as a user runs it:
#   cmake -DHOST=<quorinftp> -DEMULATOR=<wine runner or ""> -DWORK=<scratch> -P HostProgramTest.cmake
set(failures 0)
macro(check condition message)
  if(NOT (${condition}))
    message(SEND_ERROR "${message}")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

function(run_host exe out_code out_stdout out_stderr)
  execute_process(COMMAND ${EMULATOR} ${exe} ${ARGN}
                  RESULT_VARIABLE code OUTPUT_VARIABLE so ERROR_VARIABLE se
                  TIMEOUT 300)
  set(${out_code} "${code}" PARENT_SCOPE)
  set(${out_stdout} "${so}" PARENT_SCOPE)
  set(${out_stderr} "${se}" PARENT_SCOPE)
endfunction()

# --help: what it does, the sixteen keys of [ZELT], the result codes, the files.
run_host(${HOST} code so se --help)
check("code EQUAL 0" "--help exits with ${code}")
foreach(key Local DirLog LocalInbox Remote Operation Server User Pwd Passive Overwrite
            Disconnect Connect DeleteS DeleteC Service Mask)
  string(REGEX MATCH "\n  ${key} +[^\n]*\\[[^\n]*\\]\n" line "${so}")
  check("line" "--help does not list key ${key} with its default")
endforeach()
string(FIND "${so}" "[ZELT]" at)
check("at GREATER -1" "--help does not name section [ZELT]")
foreach(code_text "0  nothing failed" "1  configuration file not found" "2  dial-up failed"
                  "3  no login after five attempts" "4  the remote or the local folder"
                  "5  upload failed" "6  download failed" ".LOG" ".ERR" "ZELT3OK.LOG"
                  "ZELT3END.LOG")
  string(FIND "${so}" "${code_text}" at)
  check("at GREATER -1" "--help lacks \"${code_text}\"")
endforeach()

# More than one argument: a usage error, nothing run.
run_host(${HOST} code so se a.ini b.ini)
check("code EQUAL 101" "two arguments exit with ${code}")
string(FIND "${se}" "at most" at)
check("at GREATER -1" "two arguments give no usage message: ${se}")

# The host alone in a folder: the library is looked for beside it only, so this
# fails with a clear message and runs no job (no log file appears).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(host_name ${HOST} NAME)
get_filename_component(host_base ${HOST} NAME_WE)
file(COPY ${HOST} DESTINATION ${WORK})
run_host(${WORK}/${host_name} code so se job.ini)
check("code EQUAL 100" "host without library exits with ${code}")
string(REGEX MATCH "cannot load [^\n]*QuorinFTP" said "${se}")
check("said" "host without library gives no clear message: ${se}")
check("NOT EXISTS ${WORK}/${host_base}.LOG" "host without library wrote a log file")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} host program check(s) failed")
endif()
message(STATUS "host program checks passed")
