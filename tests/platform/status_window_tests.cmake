# Tests of the gauge model and the status window (both targets unless noted).
qf_add_gtest(gauge_test SOURCES gauge_test.cpp LIBS qf_platform)
qf_add_gtest(status_window_release_test SOURCES status_window_release_test.cpp LIBS qf_platform)
if(WIN32)
  # The real window under Wine and Xvfb; the test program carries the library's
  # resources itself, so the icon and banner load from its own module as they do
  # from the DLL.
  qf_add_gtest(status_window_win32_test
    SOURCES status_window_win32_test.cpp ${CMAKE_SOURCE_DIR}/src/platform/win32/quorinftp.rc
    LIBS qf_platform)
else()
  # Native only: drives the terminal view under pseudo-terminals (forkpty).
  qf_add_gtest(status_window_terminal_test SOURCES status_window_terminal_test.cpp
    LIBS qf_platform util)
endif()
