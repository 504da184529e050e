# Every built-in host, URL, port, key and secret of the program is a cache
# variable declared with qev_setting() in one of the files under
# cmake/settings/. All of them end up in one generated header,
# build_settings.h, as constexpr values in namespace build_settings.
#
#   qev_setting(NAME "default" "what it is" [OVERRIDABLE] [SECRET])
#
# OVERRIDABLE settings (hosts, URLs, ports) can be replaced at run time by an
# environment variable of the same name; see build_settings::value().
# SECRET settings are never printed by CMake.

set_property(GLOBAL PROPERTY QEV_SETTING_LINES "")
set_property(GLOBAL PROPERTY QEV_OVERRIDABLE_NAMES "")

function(qev_setting name default doc)
  cmake_parse_arguments(ARG "OVERRIDABLE;SECRET" "" "" ${ARGN})
  set(${name} "${default}" CACHE STRING "${doc}")
  set(value "${${name}}")
  string(REPLACE "\\" "\\\\" escaped "${value}")
  string(REPLACE "\"" "\\\"" escaped "${escaped}")
  if(ARG_OVERRIDABLE)
    set(line "// ${doc} (environment override: ${name})\ninline constexpr const char ${name}[] = \"${escaped}\";\n")
    set_property(GLOBAL APPEND PROPERTY QEV_OVERRIDABLE_NAMES "${name}")
  else()
    set(line "// ${doc}\ninline constexpr const char ${name}[] = \"${escaped}\";\n")
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY QEV_SETTING_LINES "${line}")
  if(NOT ARG_SECRET)
    message(STATUS "setting ${name} = ${value}")
  endif()
endfunction()

file(GLOB QEV_SETTING_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/settings/*.cmake)
list(SORT QEV_SETTING_FILES)
foreach(f IN LISTS QEV_SETTING_FILES)
  include(${f})
endforeach()

get_property(QEV_SETTING_LINES GLOBAL PROPERTY QEV_SETTING_LINES)
get_property(QEV_OVERRIDABLE_NAMES GLOBAL PROPERTY QEV_OVERRIDABLE_NAMES)
set(QEV_OVERRIDABLE_TABLE "")
foreach(n IN LISTS QEV_OVERRIDABLE_NAMES)
  string(APPEND QEV_OVERRIDABLE_TABLE "    \"${n}\",\n")
endforeach()
set(QEV_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/cmake/build_settings.h.in ${QEV_GENERATED_DIR}/build_settings.h @ONLY)

# Header-only, so that every library, the engine included, can use it
# without depending on any other part of the program.
add_library(build_settings INTERFACE)
target_include_directories(build_settings INTERFACE ${QEV_GENERATED_DIR})
