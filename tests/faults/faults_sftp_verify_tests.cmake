# Verify=1 over SFTP: whole jobs against the scripted SFTP peer's check-file (its
# faults hand out or keep other bytes than they say) and against sshd, which
# offers no digest. One CTest entry per row (the driver lists them); under Wine
# the driver starts the Windows host.
set(faults_sftp_verify_py ${CMAKE_CURRENT_SOURCE_DIR}/faults_sftp_verify_jobs.py)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${faults_sftp_verify_py})
execute_process(COMMAND /usr/bin/python3 ${faults_sftp_verify_py} --host - --library - --list
                OUTPUT_VARIABLE faults_sftp_verify_cases RESULT_VARIABLE faults_sftp_verify_listed
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT faults_sftp_verify_listed EQUAL 0)
  message(FATAL_ERROR "${faults_sftp_verify_py} --list failed")
endif()
string(REPLACE "\n" ";" faults_sftp_verify_cases "${faults_sftp_verify_cases}")
foreach(case IN LISTS faults_sftp_verify_cases)
  add_test(NAME faults_sftp_verify.${case}
    COMMAND /usr/bin/python3 ${faults_sftp_verify_py} --host $<TARGET_FILE:quorinftp>
            --library ${QF_HOST_LIBRARY} ${QF_DRIVER_WINE_ARGS} --case ${case})
  set_tests_properties(faults_sftp_verify.${case} PROPERTIES
    TIMEOUT 300 LABELS "faults;sftp" COST 20)
  qf_libssh2_leak_rule(faults_sftp_verify.${case})
endforeach()
