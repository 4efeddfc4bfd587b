# One helper adds every test program. Each GoogleTest case becomes its own
# CTest test, run with the offscreen window platform, a fixed locale and time
# zone. LOCK names a shared resource (a database server that tests stop and
# start) so that CTest never runs two of its users at once.
include(GoogleTest)
find_package(GTest REQUIRED)

set(RELAY_TEST_ENVIRONMENT QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=Asia/Shanghai)

function(relay_add_test name)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT;LOCK" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    target_link_libraries(${name} PRIVATE testkit_gui_main)
  else()
    target_link_libraries(${name} PRIVATE testkit_unit_main)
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
