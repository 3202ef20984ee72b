# Tests of the platform backends and the timers (both targets).
qf_add_gtest(ini_file_test SOURCES ini_file_test.cpp LIBS qf_platform)
qf_add_gtest(message_pump_test SOURCES message_pump_test.cpp LIBS qf_platform)
qf_add_gtest(time_counter_test SOURCES time_counter_test.cpp LIBS qf_net qf_platform)
qf_add_gtest(modules_test SOURCES modules_test.cpp LIBS qf_platform)
qf_add_gtest(files_test SOURCES files_test.cpp file_times_test.cpp LIBS qf_platform)
qf_add_gtest(local_names_test SOURCES local_names_test.cpp LIBS qf_platform)
qf_add_gtest(name_encoding_test SOURCES name_encoding_test.cpp LIBS qf_platform)
qf_add_gtest(names_and_numbers_test SOURCES names_and_numbers_test.cpp LIBS qf_platform)
qf_add_gtest(ascii_case_test SOURCES ascii_case_test.cpp LIBS qf_platform)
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
# The portable part of the TLS engine interface and the TLS policy (both targets).
qf_add_gtest(tls_fingerprint_test SOURCES tls_fingerprint_test.cpp LIBS qf_platform LABELS platform tls)
qf_add_gtest(tls_policy_test SOURCES tls_policy_test.cpp LIBS qf_platform qf_test_support
             LABELS platform tls)
# The engine contract: OpenSSL on both targets (under Wine with the Windows
# certificate store through crypt32), against a loopback
# TLS server with test certificates (win32: the test adds its root to the prefix's
# store through crypt32).
# The bounded pumping wait of every waiting loop (both targets).
qf_add_gtest(pumping_wait_test SOURCES pumping_wait_test.cpp LIBS qf_platform)
# SHA-256 of certificate fingerprints (both targets).
qf_add_gtest(sha256_test SOURCES sha256_test.cpp LIBS qf_platform)
# File digests of Verify: libcrypto's, and CRC-32 (both targets).
qf_add_gtest(file_digest_test SOURCES file_digest_test.cpp LIBS qf_platform)
if(WIN32)
  qf_add_gtest(tls_engine_contract_test SOURCES tls_engine_contract_test.cpp
               LIBS qf_platform qf_test_support crypt32 ws2_32 LABELS platform tls)
else()
  qf_add_gtest(tls_engine_contract_test SOURCES tls_engine_contract_test.cpp
               LIBS qf_platform qf_test_support LABELS platform tls)
endif()
