# End-to-end tests of the host-agent modes: the engine selects the fake
# platform, registers, logs on to the fake agent (through the fake gateway or
# through its own relay and the platform's data connections) and runs the
# RDP session on FreeRDP's shadow server on Xvfb through the tunnel.
qev_add_gtest(engine_agent_modes_e2e LABEL engine_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/agent_modes_e2e.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/rdp_shadow_server.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/engine_threads_at_exit.cpp
  LIBS engine_internal test_peers_agent test_virtual_display
  TIMEOUT 180)
