# The local stack program through the wrapper, as ./run.sh --local uses it:
# the program runs as a process of its own with the engine's own timings.
# Each wait of a case is bounded in the case; the time-out is for the whole,
# and twenty sessions one after the other took 282 s at a load of 45-50
# under AddressSanitizer (13-14 s a session), and the program's exit 19 s
# more.
qev_add_gtest(engine_local_stack_e2e LABEL engine_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/local_stack_e2e.cpp ${CMAKE_CURRENT_SOURCE_DIR}/engine_threads_at_exit.cpp
  LIBS engine_wrapper_objects engine_internal test_peers_cloud_host test_peers_agent
  TIMEOUT 600)
target_compile_definitions(engine_local_stack_e2e PRIVATE LOCAL_STACK_PROGRAM="$<TARGET_FILE:local_stack_main>")
add_dependencies(engine_local_stack_e2e local_stack_main)
