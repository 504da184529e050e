# qev_add_gtest(<name> LABEL <label> SOURCES <files...> [LIBS <targets...>]
#               [TIMEOUT <seconds>] [ENV <VAR=value...>] [RUN_SERIAL])
# One GoogleTest executable, registered with CTest under the label of the
# library it tests. Widget tests get the offscreen Qt platform. RUN_SERIAL
# tests run alone (measurements that other tests' load would distort).
include(GoogleTest)
find_package(GTest REQUIRED)

function(qev_add_gtest name)
  cmake_parse_arguments(ARG "RUN_SERIAL" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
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
      TIMEOUT ${ARG_TIMEOUT}
      RUN_SERIAL ${ARG_RUN_SERIAL})
endfunction()
