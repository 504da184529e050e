# qev_add_gtest(<name> LABEL <label> SOURCES <files...> [LIBS <targets...>]
#               [TIMEOUT <seconds>] [ENV <VAR=value...>])
# One GoogleTest executable, registered with CTest under the label of the
# library it tests. Widget tests get the offscreen Qt platform.
include(GoogleTest)
find_package(GTest REQUIRED)

function(qev_add_gtest name)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  # gtest_discover_tests loses every ENVIRONMENT entry but the first, so the
  # environment is set by running each test through `cmake -E env`.
  set(sanitizer_env "")
  if(QEV_SANITIZE)
    set(sanitizer_env "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
  endif()
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen;${sanitizer_env};${ARG_ENV}")
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS "${ARG_LABEL}"
      TIMEOUT ${ARG_TIMEOUT})
endfunction()
