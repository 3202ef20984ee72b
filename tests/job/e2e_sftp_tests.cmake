# The host program over SFTP against OpenSSH's sshd on loopback (started by the
# driver with keys and users of its own): the transfers logged in by key and by
# password, and the host key and login rules, one entry each so that they run side
# by side. The driver runs on the
# Linux side and starts the Windows host under Wine for the cross build.
set(job_sftp_driver /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_sftp_jobs.py
    --host $<TARGET_FILE:quorinftp> --library ${QF_HOST_LIBRARY} ${QF_DRIVER_WINE_ARGS})
foreach(part key password trust)
  add_test(NAME job_e2e_sftp_jobs.${part} COMMAND ${job_sftp_driver} --part ${part})
  # The password part needs the test-only password user, which only root can make.
  set_tests_properties(job_e2e_sftp_jobs.${part} PROPERTIES
    TIMEOUT 900 LABELS "e2e;sftp" COST 40 SKIP_RETURN_CODE 77)
  qf_libssh2_leak_rule(job_e2e_sftp_jobs.${part})
endforeach()
