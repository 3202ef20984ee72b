# The host program run as a user runs it:
#   cmake -DHOST=<quorinftp> -DLIBRARY=<its library> -DVERSION=<project version>
#         -DEMULATOR=<wine runner or "">
#         -DWORK=<scratch> -P HostProgramTest.cmake
set(failures 0)
# check(<message> <condition...>): counts a failure when the condition is false.
macro(check message)
  if(NOT (${ARGN}))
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
  # Under Wine both streams arrive on one; messages are looked for in either.
  set(${out_stderr} "${so}${se}" PARENT_SCOPE)
endfunction()

# --help: what it does, the keys of [ZELT], the result codes, the files.
run_host(${HOST} code so se --help)
check("--help exits with ${code}" code EQUAL 0)
foreach(key Local DirLog LocalInbox Remote Operation Server User Pwd Passive Overwrite
            Disconnect Connect DeleteS DeleteC Service Mask Trace)
  string(REGEX MATCH "\n  ${key} +[^\n]*\\[[^\n]*\\]\n" line "${so}")
  check("--help does not list key ${key} with its default" line)
endforeach()
# Keys whose text takes several lines; the default ends the last.
foreach(key Retries Resume Atomic Epsv LogDir Mlsd Utf8 KeepTime Newer Protocol HostKey
            KnownHosts KeyFile Report Lock Verify)
  string(REGEX MATCH "\n  ${key} +[^\n]*\n(              [^\n]*\n)*              [^\n]*\\[0?\\]\n" line "${so}")
  check("--help does not list key ${key} with its default" line)
endforeach()
string(REGEX MATCH "\n  Parallel +[^\n]*\n(              [^\n]*\n)*              [^\n]*\\[1\\]\n" line "${so}")
check("--help does not list key Parallel with its default" line)
string(REGEX MATCH "\n  TimeOut +[^\n]*\n(              [^\n]*\n)*              [^\n]*\\[30\\]\n" line "${so}")
check("--help does not list key TimeOut with its default 30" line)
string(FIND "${so}" "[ZELT]" at)
check("--help does not name section [ZELT]" at GREATER -1)
foreach(code_text "0  nothing failed" "1  configuration file not found" "2  dial-up failed"
                  "3  no login after five attempts" "4  the remote or the local folder"
                  "5  upload failed" "6  download failed" ".LOG" ".ERR" "ZELT3OK.LOG"
                  "ZELT3END.LOG")
  string(FIND "${so}" "${code_text}" at)
  check("--help lacks \"${code_text}\"" at GREATER -1)
endforeach()

# --version: the project's version (the header's, which the configure checks).
run_host(${HOST} code so se --version)
check("--version exits with ${code}" code EQUAL 0)
string(REPLACE "\r" "" so "${so}")
check("--version prints '${so}', not 'quorinftp ${VERSION}'" so STREQUAL "quorinftp ${VERSION}\n")

# The command line as curl and ssh users expect it: options anywhere on the line,
# short forms, an unknown option refused by its name, "--" before a file name.
# cli_case(<exit code> <regular expression the output must match> <arguments...>)
function(cli_case code regex)
  run_host(${HOST} got so se ${ARGN})
  string(REPLACE "\r" "" se "${se}")
  if(NOT got EQUAL code)
    message(SEND_ERROR "quorinftp ${ARGN}: exit ${got}, not ${code}: ${se}")
    set(failures_in_case 1 PARENT_SCOPE)
  elseif(NOT se MATCHES "${regex}")
    message(SEND_ERROR "quorinftp ${ARGN}: no \"${regex}\" in: ${se}")
    set(failures_in_case 1 PARENT_SCOPE)
  endif()
endfunction()
set(failures_in_case 0)
cli_case(0 "^quorinftp ${VERSION}\n$" -V)
cli_case(0 "^quorinftp ${VERSION}\n$" job.ini -V)
cli_case(0 "^Usage: quorinftp" -h)
cli_case(0 "^Usage: quorinftp" job.ini --help)
cli_case(101 "quorinftp: unknown option --bogus \\(see --help\\)" --bogus)
cli_case(101 "quorinftp: unknown option --bogus" job.ini --bogus)
cli_case(101 "quorinftp: unknown option -x" -x)
cli_case(101 "quorinftp: unknown option -nx" -nx)
cli_case(101 "--check and --dry-run exclude each other" --check --dry-run job.ini)
cli_case(101 "one configuration file at most, not also b.ini" a.ini --check b.ini)
if(failures_in_case)
  math(EXPR failures "${failures} + 1")
endif()

# More than one argument: a usage error, nothing run.
run_host(${HOST} code so se a.ini b.ini)
check("two arguments exit with ${code}" code EQUAL 101)
string(FIND "${se}" "at most" at)
check("two arguments give no usage message: ${se}" at GREATER -1)

# The host alone in a folder: the library is looked for beside it only, so this
# fails with a clear message and runs no job (no log file appears).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
get_filename_component(host_name ${HOST} NAME)
get_filename_component(host_base ${HOST} NAME_WE)
file(COPY ${HOST} DESTINATION ${WORK})
run_host(${WORK}/${host_name} code so se job.ini)
check("host without library exits with ${code}" code EQUAL 100)
string(REGEX MATCH "cannot load [^\n]*QuorinFTP" said "${se}")
check("host without library gives no clear message: ${se}" said)
check("host without library wrote a log file" NOT EXISTS ${WORK}/${host_base}.LOG)

# Host and library together in a folder of their own: a job whose configuration
# file is missing gives exactly 1, also after the library's clean-up at the end of
# the process, and the log files appear beside that host.
set(pair ${WORK}/with_library)
file(MAKE_DIRECTORY ${pair})
# (the library may be a link to the versioned file: the chain comes along)
file(COPY ${HOST} ${LIBRARY} DESTINATION ${pair} FOLLOW_SYMLINK_CHAIN)
run_host(${pair}/${host_name} code so se ${pair}/missing.ini)
check("host with library and a missing configuration exits with ${code}: ${se}" code EQUAL 1)
check("the job wrote no activity log beside the host" EXISTS ${pair}/${host_base}.LOG)

# Options after the job file, and "--" before a name that begins with "-": the
# missing file is found missing, as the job and --check find it.
set(HOST ${pair}/${host_name})
set(failures_in_case 0)
if(EMULATOR)
  set(missing "Z:${pair}/missing.ini")
  string(REPLACE "/" "\\" missing "${missing}")
  set(dashed "Z:${pair}/-missing.ini")
  string(REPLACE "/" "\\" dashed "${dashed}")
else()
  set(missing "${pair}/missing.ini")
  set(dashed "${pair}/-missing.ini")
endif()
cli_case(1 "no job file [^\n]*missing.ini \\(the job would end with result 1\\)" ${missing} --dry-run)
cli_case(1 "no job file [^\n]*missing.ini" -n ${missing})
cli_case(1 "missing.ini \\(not found\\)" ${missing} --check)
# The job itself, its lines on the redirected output on both targets.
cli_case(1 "Errore: Impossibile trovare il file di configurazione![^\n]*\n   no such file: [^\n]*-missing.ini"
         -- ${dashed})
if(failures_in_case)
  math(EXPR failures "${failures} + 1")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} host program check(s) failed")
endif()
message(STATUS "host program checks passed")
