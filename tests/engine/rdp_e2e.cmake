# End-to-end tests of the RDP session against a real RDP server (FreeRDP's
# shadow server on Xvfb). They fail, not skip, when a binary is missing.
# Their label, engine_e2e, also matches `ctest -L engine`. Each program, as
# every end-to-end program of the engine, ends only once the engine's threads
# have (engine_threads_at_exit.cpp).
# Full stacks for leaks (fast unwinding stops inside OpenSSL, which has no
# frame pointers), so tests/lsan.supp's suppression of FreeRDP's one-off BIO
# method leak sees the frame it names when two sessions reach TLS at once.
# The frame reader's bounded waits add up to about 100 s (connect, four
# colours, the buffer's release, the reads after it): its time-out lies above
# that sum, so a miss is reported by the test rather than cut off by ctest.
foreach(name rdp_session_e2e rdp_lifecycle_e2e rdp_frame_reader_e2e rdp_late_client_end_e2e
             rdp_first_transports_e2e)
  set(timeout 120)
  if(name STREQUAL "rdp_frame_reader_e2e")
    set(timeout 200)
  endif()
  # Its connects and waits are bounds of an AddressSanitizer build on a
  # loaded machine, which a missed event fills.
  if(name STREQUAL "rdp_late_client_end_e2e")
    set(timeout 300)
  endif()
  qev_add_gtest(engine_${name} LABEL engine_e2e
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/rdp_shadow_server.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/rdp_e2e_support.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/engine_threads_at_exit.cpp
    LIBS engine_internal test_virtual_display
    ENV ASAN_OPTIONS=fast_unwind_on_malloc=0
    TIMEOUT ${timeout})
endforeach()

# A program of its own: it replaces the global operator new
# (failing_allocation.cpp) to fail one allocation of the client thread.
qev_add_gtest(engine_rdp_client_thread_failure_e2e LABEL engine_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rdp_client_thread_failure_e2e.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/failing_allocation.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/rdp_shadow_server.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/rdp_e2e_support.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/engine_threads_at_exit.cpp
  LIBS engine_internal test_virtual_display
  ENV ASAN_OPTIONS=fast_unwind_on_malloc=0
  TIMEOUT 120)

# A connection that fails before it reaches the host, stopped from its own
# failure's event: no host, so no server; the wrapper's command handling
# plays the application's part.
qev_add_gtest(engine_rdp_failure_before_the_host_e2e LABEL engine_e2e
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/rdp_failure_before_the_host_e2e.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/rdp_e2e_support.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/engine_threads_at_exit.cpp
  LIBS engine_wrapper_objects engine_internal
  ENV ASAN_OPTIONS=fast_unwind_on_malloc=0
  TIMEOUT 120)
