# qev_precompile(<target> [QT] [TESTS] [HEADERS <headers...>])
# Most files of the large libraries and test programs spend more than half
# of their compile parsing the same Qt, GoogleTest and standard headers;
# with clang those are parsed once per target, into a precompiled header
# that every file of the target starts with. QT adds the Qt headers, TESTS
# GoogleTest's, HEADERS others. GCC builds go without: its precompiled
# headers saved little here, since loading them cost about what parsing did.
function(qev_precompile target)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    return()
  endif()
  cmake_parse_arguments(ARG "QT;TESTS" "" "HEADERS" ${ARGN})
  set(headers <string> <vector> <map> <memory> <functional> <mutex> <atomic> <chrono>)
  if(ARG_QT)
    list(APPEND headers <QObject> <QString> <QByteArray> <QTimer> <QImage> <QPainter> <QWidget>)
  endif()
  if(ARG_TESTS)
    list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${target} PRIVATE ${headers} ${ARG_HEADERS})
endfunction()
