# qev_add_gtest(<name> LABEL <label> SOURCES <files...> [LIBS <targets...>]
#               [TIMEOUT <seconds>] [ENV <VAR=value...>] [RUN_SERIAL]
#               [RESOURCE_LOCK <name>])
# One GoogleTest executable, registered with CTest under the label of the
# library it tests. Widget tests get the offscreen Qt platform; every run a
# temporary, runtime and home folder of its own, removed when it ends. RUN_SERIAL
# tests run alone (measurements that other tests' load would distort).
# Tests holding the same RESOURCE_LOCK run one at a time, beside any others.
include(GoogleTest)
find_package(GTest REQUIRED)
find_program(QEV_ENV_PROGRAM env REQUIRED)

function(qev_add_gtest name)
  cmake_parse_arguments(ARG "RUN_SERIAL" "LABEL;TIMEOUT;RESOURCE_LOCK" "SOURCES;LIBS;ENV" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  # gtest_discover_tests loses every ENVIRONMENT entry but the first, so the
  # environment is set by running each test through env(1) (a tenth of the
  # start-up cost of `cmake -E env`, paid once for every test).
  # Each run gets folders of its own (tests/with_own_folders.sh).
  set(launcher ${QEV_ENV_PROGRAM} QT_QPA_PLATFORM=offscreen)
  if(QEV_SANITIZE)
    list(APPEND launcher "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp")
  endif()
  list(APPEND launcher ${ARG_ENV} sh ${CMAKE_SOURCE_DIR}/tests/with_own_folders.sh)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${launcher}")
  # An end-to-end test takes ten to fifty times a unit test's time. Started
  # first, such tests do not end a parallel run with most cores idle, also in
  # a fresh tree, where ctest has no times of an earlier run to order by.
  set(cost 1)
  if(ARG_LABEL MATCHES "e2e$")
    set(cost 20)
  endif()
  set(lock "")
  if(ARG_RESOURCE_LOCK)
    set(lock RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES
      LABELS "${ARG_LABEL}"
      COST ${cost}
      TIMEOUT ${ARG_TIMEOUT}
      RUN_SERIAL ${ARG_RUN_SERIAL}
      ${lock})
endfunction()

# qev_add_gtest_suites(<prefix> LABEL <label> SOURCES <*_test.cpp files...>
#                      [GROUP <target>] [OWN <names...>] [QT_APPLICATION <type>]
#                      [LIBS <targets...>] [TIMEOUT <seconds>] [ENV <VAR=value...>]
#                      [ONE_AT_A_TIME <names...>])
# The test files of one library in as few executables as can share one: the
# files join <prefix>_tests (or GROUP), and a file gets an executable of its own,
# <prefix>_<name> (<name>: the file's name without "_test.cpp"), when
#  - it sets process-wide state for every test of its program: it registers a
#    GoogleTest global environment (AddGlobalTestEnvironment,
#    QEV_TEST_STOP_LOGGER_AT_EXIT, QEV_TEST_QT_APPLICATION other than the
#    QT_APPLICATION that the folder's helpers make anyway), has a main() of
#    its own, or defines C functions at file level (extern "C", such as a
#    stand-in for a library function: it would stand in for every test of
#    the program); the file is read when CMake runs (test.sh always runs
#    it), or
#  - the caller names it in OWN (compile definitions or libraries of its own).
# Each test is still its own CTest entry and runs in a process of its own, so
# tests of different files share only what their program does before main().
# Rules for a new *_test.cpp: helpers in an anonymous namespace, suite names
# unique in the library, and process-wide state only through a global
# environment (which gives the file its own executable).
# The tests of an OWN executable named in ONE_AT_A_TIME run one at a time
# (each starts several copies of the program, which together load a machine).
# Sets QEV_TEST_TARGETS to the executables made, in the caller's scope.
function(qev_add_gtest_suites prefix)
  cmake_parse_arguments(ARG "" "LABEL;TIMEOUT;QT_APPLICATION;GROUP" "SOURCES;OWN;LIBS;ENV;ONE_AT_A_TIME" ${ARGN})
  set(pass_on LABEL ${ARG_LABEL} LIBS ${ARG_LIBS} ENV ${ARG_ENV})
  if(ARG_TIMEOUT)
    list(APPEND pass_on TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(NOT ARG_GROUP)
    set(ARG_GROUP ${prefix}_tests)
  endif()
  set(shared "")
  set(targets "")
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(name ${src} NAME_WE)
    string(REGEX REPLACE "_test$" "" name ${name})
    file(STRINGS ${src} process_wide
      REGEX "AddGlobalTestEnvironment|QEV_TEST_STOP_LOGGER_AT_EXIT|QEV_TEST_QT_APPLICATION|(^|[ \t])main[ \t]*\\(|^extern \"C\"")
    if(ARG_QT_APPLICATION)
      list(FILTER process_wide EXCLUDE REGEX "^QEV_TEST_QT_APPLICATION\\(${ARG_QT_APPLICATION}\\);$")
    endif()
    if(process_wide OR name IN_LIST ARG_OWN)
      set(own_lock "")
      if(name IN_LIST ARG_ONE_AT_A_TIME)
        set(own_lock RESOURCE_LOCK ${prefix}_${name})
      endif()
      qev_add_gtest(${prefix}_${name} SOURCES ${src} ${pass_on} ${own_lock})
      list(APPEND targets ${prefix}_${name})
    else()
      list(APPEND shared ${src})
    endif()
  endforeach()
  if(shared)
    qev_add_gtest(${ARG_GROUP} SOURCES ${shared} ${pass_on})
    list(APPEND targets ${ARG_GROUP})
  endif()
  set(QEV_TEST_TARGETS ${targets} PARENT_SCOPE)
endfunction()
