# Whole jobs with Parallel=4 (several sessions at once) against vsftpd and sshd:
# the transfer rules per file, a killed session, a server that takes two
# sessions only. One entry per protocol; under Wine for the cross build.
set(job_parallel_driver /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_parallel_jobs.py
    --host $<TARGET_FILE:quorinftp> --library ${QF_HOST_LIBRARY} ${QF_DRIVER_WINE_ARGS})
foreach(part ftp sftp)
  add_test(NAME job_e2e_parallel_jobs.${part} COMMAND ${job_parallel_driver} --part ${part})
  set_tests_properties(job_e2e_parallel_jobs.${part} PROPERTIES
    TIMEOUT 900 LABELS "e2e;parallel" COST 40)
endforeach()
qf_libssh2_leak_rule(job_e2e_parallel_jobs.sftp)
