# Runs one scenario twice into the same folder and fails unless both runs
# wrote the same tamo.log and trace.jsonl, byte for byte.
foreach(run first second)
  execute_process(COMMAND "${SIM}" "${SCENARIO}" --out "${OUT}" --no-progress
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "the ${run} run failed (${result}):\n${output}")
  endif()
  foreach(file tamo.log trace.jsonl)
    file(RENAME "${OUT}/${file}" "${OUT}/${run}.${file}")
  endforeach()
endforeach()
foreach(file tamo.log trace.jsonl)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${OUT}/first.${file}" "${OUT}/second.${file}"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "two runs of ${SCENARIO} wrote different ${file} (${OUT}/first.${file}, ${OUT}/second.${file})")
  endif()
  file(SIZE "${OUT}/first.${file}" size)
  message(STATUS "${file}: the same ${size} bytes in both runs")
endforeach()
