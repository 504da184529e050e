# End-to-end tests of FreeRDP's waits inside a running session (a write that
# waits for room, a reactivation) against the fake cloud host, through the
# engine's relay.
qev_add_gtest(engine_freerdp_waits_e2e LABEL engine_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/freerdp_waits_e2e.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/fake_host_leaks.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/rdp_e2e_support.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/engine_threads_at_exit.cpp
  LIBS engine_internal test_peers_cloud_host
  ENV ASAN_OPTIONS=fast_unwind_on_malloc=0
  TIMEOUT 180)
