# End-to-end programs that run sessions on the fake cloud host (an RDP server
# of the tests' own on FreeRDP's server library) through the engine's relay:
# engine_<name>_e2e of <name>_e2e.cpp, on the shared session fixture.
# qev_add_cloud_host_e2e(<name> [TIMEOUT <seconds>] [ASAN_OPTIONS <more>]):
# ASAN_OPTIONS adds to the options every such program runs with.
function(qev_add_cloud_host_e2e name)
  cmake_parse_arguments(ARG "" "TIMEOUT;ASAN_OPTIONS" "" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 180)
  endif()
  set(asan_options fast_unwind_on_malloc=0)
  if(ARG_ASAN_OPTIONS)
    string(APPEND asan_options ":${ARG_ASAN_OPTIONS}")
  endif()
  qev_add_gtest(engine_${name}_e2e LABEL engine_e2e
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${name}_e2e.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/cloud_host_session_fixture.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/fake_host_leaks.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/rdp_e2e_support.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/engine_threads_at_exit.cpp
    LIBS engine_internal test_peers_cloud_host
    ENV ASAN_OPTIONS=${asan_options}
    TIMEOUT ${ARG_TIMEOUT})
endfunction()

# A host's reactivation of a running session. Each size case connects once
# and reactivates twice; the never-finished case waits out FreeRDP's
# time-out, set short by the test.
qev_add_cloud_host_e2e(reactivation)
# FreeRDP's waits inside a running session (a write that waits for room, a
# reactivation).
qev_add_cloud_host_e2e(freerdp_waits)
# The host's messages besides its picture (its bell, pointer shapes,
# keyboard indicators, input-method status, session info); one connection
# per case.
qev_add_cloud_host_e2e(host_messages)
# The host's sound channel (formats, training, waves, close, and a wave the
# client cannot take); the leak checker sees each road at the exit.
qev_add_cloud_host_e2e(sound_channel)
# A host that asks for a desktop past the largest frame, at the first
# activation and at a reactivation, and one that asks for the largest
# (painted whole: a minute under ASan). ASan's quarantine is kept small: the
# case measures the process's resident memory.
qev_add_cloud_host_e2e(frame_bound TIMEOUT 300
  ASAN_OPTIONS quarantine_size_mb=8:thread_local_quarantine_size_kb=256)
