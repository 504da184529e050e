# End-to-end tests of the custom channels against the fake cloud host (an
# RDP server of the tests' own on FreeRDP's server library).
qev_add_gtest(engine_channel_e2e LABEL engine_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/channel_e2e.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/fake_host_leaks.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/rdp_e2e_support.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/engine_threads_at_exit.cpp
  LIBS engine_internal test_peers_cloud_host
  TIMEOUT 120)
