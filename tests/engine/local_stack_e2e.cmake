# The local stack program through the wrapper, as ./run.sh --local uses it:
# the program runs as a process of its own with the engine's own timings.
qev_add_gtest(engine_local_stack_e2e LABEL engine_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/local_stack_e2e.cpp
  LIBS engine_wrapper_objects engine_internal test_peers_cloud_host test_peers_agent
  TIMEOUT 300)
target_compile_definitions(engine_local_stack_e2e PRIVATE LOCAL_STACK_PROGRAM="$<TARGET_FILE:local_stack_main>")
add_dependencies(engine_local_stack_e2e local_stack_main)
