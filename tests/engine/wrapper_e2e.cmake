# End-to-end tests of the application-side wrapper: the fake platform,
# gateway and agent, and the fake cloud host behind the gateway's tunnel.
qev_add_gtest(engine_wrapper_e2e LABEL engine_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/wrapper_e2e.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/fake_host_leaks.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/engine_threads_at_exit.cpp
  LIBS engine_wrapper_objects engine_internal test_peers_agent test_peers_cloud_host
  TIMEOUT 180)
