# The host program as a scheduler runs it (output redirected, TimeOut, Lock, a full
# disk), natively and, for the cross build, the Windows host under Wine; one test
# per case, so that they run side by side.
foreach(case redirected timeout lock diskfull)
  add_test(NAME job_e2e_scheduler.${case}
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_scheduler_jobs.py
      --host $<TARGET_FILE:quorinftp> --library ${QF_HOST_LIBRARY} ${QF_DRIVER_WINE_ARGS} --only ${case})
  set_tests_properties(job_e2e_scheduler.${case} PROPERTIES TIMEOUT 600 LABELS e2e COST 30)
endforeach()
