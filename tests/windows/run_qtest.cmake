# Runs one Qt Test program under wine and shows its results. Under wine a
# Qt Test program's standard output does not come through a pipe, so the
# results go to a file (-o FILE,txt), which is printed afterwards.
# cmake -DWINE=... -DEXE=... -DRESULTS=... [-DARGS=a|b] -P run_qtest.cmake
file(REMOVE ${RESULTS})
string(REPLACE "|" ";" ARGS "${ARGS}")
execute_process(COMMAND ${WINE} ${EXE} -o Z:${RESULTS},txt ${ARGS} RESULT_VARIABLE rc)
if(EXISTS ${RESULTS})
  file(READ ${RESULTS} text)
  string(REPLACE "\r" "" text "${text}")
  message("${text}")
endif()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} ended with ${rc}")
endif()
if(NOT EXISTS ${RESULTS})
  message(FATAL_ERROR "${EXE} wrote no results")
endif()
