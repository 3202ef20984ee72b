# Whole jobs with the dial-up settings (included from tests/ras/CMakeLists.txt,
# which owns the scripted dial-up service these programs use).
set(dialup_dir ${PROJECT_SOURCE_DIR}/tests/job)

if(WIN32)
  # The product DLL and the scripted rasapi32.dll side by side with the program.
  qf_add_gtest(dialup_job_test SOURCES ${dialup_dir}/dialup_job_test.cpp LIBS qf_platform
    TIMEOUT 300)
  qf_area_include_root(dialup_job_test net SCOPE PRIVATE)
  qf_area_include_root(dialup_job_test library SCOPE PRIVATE)
  set_target_properties(dialup_job_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${QF_SCRIPTED_RAS_DIR})
  add_dependencies(dialup_job_test QuorinFTP scripted_rasapi32)
  add_custom_command(TARGET dialup_job_test POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:QuorinFTP> ${QF_SCRIPTED_RAS_DIR}/)
  set_tests_properties(dialup_job_test PROPERTIES
    ENVIRONMENT "WINEDLLOVERRIDES=rasapi32=n,b\\;mscoree,mshtml=")

  # The product DLL in the build folder, with Wine's own rasapi32.dll.
  qf_add_gtest(dialup_wine_job_test SOURCES ${dialup_dir}/dialup_job_test.cpp LIBS qf_platform
    TIMEOUT 300)
  qf_area_include_root(dialup_wine_job_test net SCOPE PRIVATE)
  qf_area_include_root(dialup_wine_job_test library SCOPE PRIVATE)
  target_compile_definitions(dialup_wine_job_test PRIVATE QF_DIALUP_WINE_OWN)
  add_dependencies(dialup_wine_job_test QuorinFTP)
else()
  # RunFTP in this program, so that it sees the dial-up service registered here.
  file(GLOB dialup_library_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/library/*.cpp)
  qf_add_gtest(dialup_job_test SOURCES ${dialup_dir}/dialup_job_test.cpp ${dialup_library_srcs}
    LIBS qf_job qf_library_headers TIMEOUT 300)
endif()
