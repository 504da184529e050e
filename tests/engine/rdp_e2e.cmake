# End-to-end tests of the RDP session against a real RDP server (FreeRDP's
# shadow server on Xvfb). They fail, not skip, when a binary is missing.
# Their label, engine_e2e, also matches `ctest -L engine`.
foreach(name rdp_session_e2e rdp_lifecycle_e2e rdp_frame_reader_e2e)
  qev_add_gtest(engine_${name} LABEL engine_e2e
    SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/rdp_shadow_server.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/rdp_e2e_support.cpp
    LIBS engine_internal
    TIMEOUT 120)
endforeach()
