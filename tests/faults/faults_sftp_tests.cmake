# Whole jobs over SFTP under faults against OpenSSH's sshd on loopback: sessions
# killed or stopped while a file moves, with and without Retries, Resume and
# Atomic, a file rewritten while it is fetched; and the rows of the scripted SFTP
# peer (tests/support/sftp_peer.py) for the servers no real one imitates. Every case is an entry of its own (the driver lists them), so the ones
# that wait for a time-out run beside the rest; under Wine the driver starts the Windows host.
set(faults_sftp_py ${CMAKE_CURRENT_SOURCE_DIR}/faults_sftp_jobs.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${faults_sftp_py})
execute_process(COMMAND /usr/bin/python3 ${faults_sftp_py} --host - --library - --list
                OUTPUT_VARIABLE faults_sftp_cases RESULT_VARIABLE faults_sftp_listed
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT faults_sftp_listed EQUAL 0)
  message(FATAL_ERROR "${faults_sftp_py} --list failed")
endif()
string(REPLACE "\n" ";" faults_sftp_cases "${faults_sftp_cases}")
foreach(case IN LISTS faults_sftp_cases)
  add_test(NAME faults_sftp_jobs.${case}
    COMMAND /usr/bin/python3 ${faults_sftp_py} --host $<TARGET_FILE:quorinftp>
            --library ${QF_HOST_LIBRARY} ${QF_DRIVER_WINE_ARGS} --case ${case})
  # A stalled session costs one 30 s time-out of the job; a trickled greeting
  # one per login attempt (five); a rewritten download moves 200 MB, twice; an
  # endless listing reads 4 Mi entries.
  if(case MATCHES "^peer_trickled")
    set(cost 200)
  elseif(case MATCHES "^stall|^rewritten|^peer_endless_listing")
    set(cost 60)
  else()
    set(cost 30)
  endif()
  set_tests_properties(faults_sftp_jobs.${case} PROPERTIES
    TIMEOUT 600 LABELS "faults;sftp" COST ${cost})
  qf_libssh2_leak_rule(faults_sftp_jobs.${case})
endforeach()
