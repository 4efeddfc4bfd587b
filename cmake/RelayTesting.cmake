# One helper adds every test program, of one of three kinds:
#
#   relay_add_test(<name> UNIT|GUI|SYSTEM SOURCES <file>... [LIBS <target>...]
#                  [TIMEOUT <seconds>] [LOCK <resource>])
#
# UNIT tests run on a QCoreApplication and link no Qt Widgets (the unit
# tests' own test checks each binary so); GUI tests run on the programs'
# application object on the offscreen platform; SYSTEM tests run the
# programs as processes, on a QCoreApplication. Each GoogleTest case becomes
# its own CTest test, run with the offscreen window platform, a fixed locale
# and time zone. LOCK names a shared resource (a database server or port that
# tests take) so that CTest never runs two of its users at once.
include(GoogleTest)
find_package(GTest REQUIRED)

set(RELAY_TEST_ENVIRONMENT QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=Asia/Shanghai)

function(relay_add_test name)
  cmake_parse_arguments(ARG "UNIT;GUI;SYSTEM" "TIMEOUT;LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT (ARG_UNIT OR ARG_GUI OR ARG_SYSTEM))
    message(FATAL_ERROR "relay_add_test(${name}): say UNIT, GUI or SYSTEM")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE testkit_gui_main)
  else()
    target_link_libraries(${name} PRIVATE testkit_unit_main)
  endif()
  if(ARG_UNIT)
    set_property(GLOBAL APPEND PROPERTY RELAY_UNIT_TESTS ${name})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # Tests and test discovery both run through `cmake -E env`, which sets the
  # environment without list quoting through the discovery script.
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;${RELAY_TEST_ENVIRONMENT}")
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
    PROPERTIES ${properties})
endfunction()
