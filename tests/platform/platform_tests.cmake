# Tests of the platform backends and the timers (both targets).
qf_add_gtest(ini_file_test SOURCES ini_file_test.cpp LIBS qf_platform)
qf_add_gtest(message_pump_test SOURCES message_pump_test.cpp LIBS qf_platform)
qf_add_gtest(time_counter_test SOURCES time_counter_test.cpp LIBS qf_net qf_platform)
qf_add_gtest(modules_test SOURCES modules_test.cpp LIBS qf_platform)
qf_add_gtest(files_test SOURCES files_test.cpp file_times_test.cpp LIBS qf_platform)
qf_add_gtest(local_names_test SOURCES local_names_test.cpp LIBS qf_platform)
qf_add_gtest(name_encoding_test SOURCES name_encoding_test.cpp LIBS qf_platform)
qf_add_gtest(streams_test SOURCES streams_test.cpp LIBS qf_platform)
qf_add_gtest(stamps_test SOURCES stamps_test.cpp LIBS qf_platform)
# The C locale's forms are exact; the user's own settings are not the test's business.
set_tests_properties(stamps_test PROPERTIES ENVIRONMENT "LC_ALL=C")
if(NOT WIN32)
  # Native only: the descriptor clients of the POSIX pump (the Winsock stand-in's hook).
  qf_add_gtest(poll_hub_test SOURCES poll_hub_test.cpp LIBS qf_platform)
endif()
qf_add_gtest(dialogs_test SOURCES dialogs_test.cpp LIBS qf_platform)
if(WIN32)
  # Win32 only: messages sent from other threads reach a waiting thread.
  qf_add_gtest(message_pump_win32_test SOURCES message_pump_win32_test.cpp LIBS qf_platform)
endif()
# The portable part of the TLS engine interface (both targets).
qf_add_gtest(tls_fingerprint_test SOURCES tls_fingerprint_test.cpp LIBS qf_platform LABELS platform tls)
# SHA-256 of certificate fingerprints (both targets).
qf_add_gtest(sha256_test SOURCES sha256_test.cpp LIBS qf_platform)
if(WIN32)
  # Win32 only: the SChannel TLS engine against a loopback TLS server with test
  # certificates; the test itself adds its root to the prefix's store (crypt32).
  qf_add_gtest(tls_schannel_test SOURCES tls_schannel_test.cpp LIBS qf_platform crypt32 ws2_32
               LABELS platform tls)
endif()
