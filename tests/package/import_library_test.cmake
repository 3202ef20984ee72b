# A program linked with the import library libQuorinFTP.dll.a:
#   cmake -DPROGRAM=<exe> -DEMULATOR=<wine runner> -DOBJDUMP=<objdump> -P import_library_test.cmake
# It imports RunFTP by its plain name from QuorinFTP.dll, and calling it runs a job
# (one without a configuration file: result 1).
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE imports RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "objdump -p ${PROGRAM} failed")
endif()
string(REGEX MATCH "DLL Name: QuorinFTP\\.dll[^\n]*\n[^\n]*\n[^\n]*[ \t]+[0-9]+[ \t]+RunFTP\n" found "${imports}")
if(NOT found)
  message(FATAL_ERROR "${PROGRAM} does not import RunFTP from QuorinFTP.dll:\n${imports}")
endif()
get_filename_component(dir ${PROGRAM} DIRECTORY)
execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${dir}/no-such-job.ini
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 300)
if(NOT code EQUAL 1)
  message(FATAL_ERROR "the job through the import library gave ${code}, not 1:\n${out}${err}")
endif()
message(STATUS "RunFTP bound through the import library; result ${code}")
