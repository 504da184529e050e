# End-to-end tests of the host-agent modes: the engine selects the fake
# platform, registers, logs on to the fake agent (through the fake gateway or
# through its own relay and the platform's data connections) and runs the
# RDP session on FreeRDP's shadow server on Xvfb through the tunnel.
qev_add_gtest(engine_agent_modes_e2e LABEL engine_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/agent_modes_e2e.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/agent_session_fixture.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/rdp_shadow_server.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/engine_threads_at_exit.cpp
  LIBS engine_internal test_peers_agent test_virtual_display
  TIMEOUT 180)
# The same road to Weston's RDP backend, which reactivates the session at its
# own size; it skips where Weston or its backend is missing.
qev_add_gtest(engine_agent_weston_e2e LABEL engine_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/agent_weston_e2e.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/agent_session_fixture.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/rdp_weston_server.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/rdp_shadow_server.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/rdp_e2e_support.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/engine_threads_at_exit.cpp
  LIBS engine_wrapper_objects engine_internal test_peers_agent test_peers_cloud_host test_virtual_display
  ENV ASAN_OPTIONS=fast_unwind_on_malloc=0
  TIMEOUT 180)
