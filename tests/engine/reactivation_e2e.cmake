# End-to-end tests of a host's reactivation of a running session against the
# fake cloud host (an RDP server of the tests' own on FreeRDP's server
# library). Each size case connects once and reactivates twice; the
# never-finished case waits out FreeRDP's time-out, set short by the test.
qev_add_gtest(engine_reactivation_e2e LABEL engine_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/reactivation_e2e.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/fake_host_leaks.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/rdp_e2e_support.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/engine_threads_at_exit.cpp
  LIBS engine_internal test_peers_cloud_host
  ENV ASAN_OPTIONS=fast_unwind_on_malloc=0
  TIMEOUT 180)
