# The screenshot tool's arguments: --help prints the usage and succeeds; an
# unknown option or a second argument fails (2) with the usage and creates nothing.
# cmake -DTOOL=<quorvanth_screenshots> -DWORK=<empty folder> -P check_arguments.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(ENV{QT_QPA_PLATFORM} offscreen)

function(run expected_code)
  execute_process(COMMAND ${TOOL} ${ARGN} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(text "${out}${err}")
  if(NOT code STREQUAL expected_code)
    message(FATAL_ERROR "${ARGN}: exit code ${code}, expected ${expected_code}\n${text}")
  endif()
  if(NOT text MATCHES "Usage: ")
    message(FATAL_ERROR "${ARGN}: no usage line\n${text}")
  endif()
  file(GLOB left RELATIVE ${WORK} ${WORK}/*)
  if(left)
    message(FATAL_ERROR "${ARGN}: created ${left}")
  endif()
endfunction()

run(0 --help)
run(2 --bogus)
run(2 -x out)
run(2 one two)
