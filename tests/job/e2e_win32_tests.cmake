# End-to-end jobs of the host program with the library against a real FTP server
# on loopback (pyftpdlib), driven from Python: under Wine and Xvfb for win32 (with
# a probe that closes the status window from outside), under a pseudo-terminal
# natively (Ctrl-C as the close request).
if(WIN32)
  add_executable(win32_window_probe ${CMAKE_SOURCE_DIR}/tests/support/win32_window_probe.c)
  target_link_libraries(win32_window_probe PRIVATE user32)
  # The native build, when it is there, runs the same jobs for comparison.
  set(QF_NATIVE_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/native CACHE PATH
      "Native build folder whose host program the Wine jobs are compared with")
  # One test per job, so that they run side by side.
  foreach(job RESOURCES NOCONFIG DL UL SY CLOSE)
    add_test(NAME e2e_win32_jobs.${job}
      COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/e2e_win32_run.py
        --build-dir ${CMAKE_BINARY_DIR} --wine-run ${CMAKE_SOURCE_DIR}/cmake/wine-run.sh
        --native-dir ${QF_NATIVE_BUILD_DIR} --only ${job})
    set_tests_properties(e2e_win32_jobs.${job} PROPERTIES TIMEOUT 900 LABELS e2e COST 60)
  endforeach()
else()
  add_test(NAME window_terminal_e2e
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/window_terminal_e2e.py
      --build-dir ${CMAKE_BINARY_DIR})
  set_tests_properties(window_terminal_e2e PROPERTIES TIMEOUT 300 LABELS e2e)
endif()

# Unloading the library while the window of a job without configuration is up.
qf_add_gtest(window_unload_test SOURCES window_unload_test.cpp LIBS ${CMAKE_DL_LIBS})
add_dependencies(window_unload_test QuorinFTP)
