# Configures and builds tests/engine/tsan in BUILD_DIR, then runs its test
# with the suppressions beside this file. Fails on any build error, test
# failure or ThreadSanitizer report (halt_on_error).
foreach(step
    "${CMAKE_COMMAND};-S;${SOURCE_DIR};-B;${BUILD_DIR};-G;Ninja;-DCMAKE_BUILD_TYPE=Debug;-DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER};-DCMAKE_C_COMPILER_LAUNCHER=${LAUNCHER}"
    "${CMAKE_COMMAND};--build;${BUILD_DIR};-j3")
  execute_process(COMMAND ${step} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ThreadSanitizer build step failed: ${step}")
  endif()
endforeach()
set(ENV{TSAN_OPTIONS} "halt_on_error=1 second_deadlock_stack=1 suppressions=${SOURCE_DIR}/tsan.supp")
execute_process(COMMAND ${BUILD_DIR}/engine_frame_reader_tsan RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "engine_frame_reader_tsan failed (${rc})")
endif()
