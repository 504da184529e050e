# End-to-end tests of the host's messages besides its picture (its bell,
# pointer shapes, keyboard indicators, input-method status, session info)
# against the fake cloud host; one connection per case.
qev_add_gtest(engine_host_messages_e2e LABEL engine_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/host_messages_e2e.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/fake_host_leaks.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/rdp_e2e_support.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/engine_threads_at_exit.cpp
  LIBS engine_internal test_peers_cloud_host
  ENV ASAN_OPTIONS=fast_unwind_on_malloc=0
  TIMEOUT 180)
