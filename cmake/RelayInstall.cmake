# Install rules of the programs. The programs read their settings files from
# the folder of their own executable (but under the prefix /usr, from
# /var/lib/sms-relay/<program>/), so each gets a folder of its own:
#
#   lib/sms-relay/<program>/<program>              the program (its settings beside it)
#   bin/<program>                                  a link to it
#   share/applications/<program>.desktop           its menu entry
#   share/icons/hicolor/32x32/apps/<program>.png   its icon, drawn from its tray image
#   share/sms-relay/autostart/<program>.desktop    a gateway's login start entry, not enabled
#   share/sms-relay/systemd/<program>.service      a gateway's example unit, if it has one
#
#   relay_install_program(<target> COMMENT <text> [GATEWAY]
#                         [SERVICE <description> SETTINGS <file> METRICS_PORT <port>
#                          [AFTER <unit>...]]
#                         [ICON_FROM <target> <index>])
#
# COMMENT is the menu entry's comment. GATEWAY marks a program with settings
# in its folder: it gets the login start entry and a settings folder that the
# package lets the operators' group write. SERVICE gives a gateway an example
# unit (packaging/systemd/gateway.service.in): its description, its settings
# file, the loopback port of its commented --metrics line, and the database
# servers' units it starts after. The unit is written
# when it is installed, for the prefix it is installed under (cmake --install
# --prefix, or /usr in the package): it runs the program from that prefix and
# may write just the program's settings folder, /var/lib/sms-relay/<program>
# under the prefix /usr (core::settingsFolderFor), else the program's own. The icon is the first
# image of the program's tray icon, drawn at build time by relay-icon-export
# (packaging/) from the tray images library, without a window; ICON_FROM takes
# image <index> of another program's tray images instead, for a program
# without a tray icon.

include_guard(GLOBAL)

set(RELAY_PROGRAMS_DIR lib/sms-relay)
set(RELAY_DESKTOP_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../packaging/program.desktop.in)
set(RELAY_UNIT_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../packaging/systemd/gateway.service.in)
set(RELAY_UNIT_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/RelayInstallUnit.cmake.in)

function(relay_install_program target)
  cmake_parse_arguments(ARG "GATEWAY" "COMMENT;SERVICE;SETTINGS;METRICS_PORT" "ICON_FROM;AFTER" ${ARGN})
  if(NOT ARG_COMMENT)
    message(FATAL_ERROR "relay_install_program(${target}): COMMENT is missing")
  endif()
  set(folder ${RELAY_PROGRAMS_DIR}/${target})
  install(TARGETS ${target} RUNTIME DESTINATION ${folder})

  # A relative link, so that it holds wherever the tree is installed or unpacked.
  set(link ${CMAKE_CURRENT_BINARY_DIR}/install/bin/${target})
  file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/install/bin)
  file(CREATE_LINK ../${folder}/${target} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION bin)

  # The icon.
  if(ARG_ICON_FROM)
    list(GET ARG_ICON_FROM 0 icon_target)
    list(GET ARG_ICON_FROM 1 icon_index)
  else()
    set(icon_target ${target})
    set(icon_index "")
  endif()
  set(icon ${CMAKE_CURRENT_BINARY_DIR}/install/${target}.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:relay-icon-export> ${icon_target} ${icon} ${icon_index}
    DEPENDS relay-icon-export
    COMMENT "Drawing the icon of ${target}"
    VERBATIM)
  add_custom_target(${target}-icon ALL DEPENDS ${icon})
  install(FILES ${icon} DESTINATION share/icons/hicolor/32x32/apps)

  # The menu entry, and for a gateway the same entry to start it at login.
  set(RELAY_DESKTOP_NAME ${target})
  set(RELAY_DESKTOP_COMMENT ${ARG_COMMENT})
  set(entry ${CMAKE_CURRENT_BINARY_DIR}/install/${target}.desktop)
  configure_file(${RELAY_DESKTOP_TEMPLATE} ${entry} @ONLY)
  install(FILES ${entry} DESTINATION share/applications)

  if(ARG_GATEWAY)
    install(FILES ${entry} DESTINATION share/sms-relay/autostart)
    if(ARG_SERVICE)
      set(RELAY_UNIT_NAME ${target})
      set(RELAY_UNIT_DESCRIPTION ${ARG_SERVICE})
      set(RELAY_UNIT_SETTINGS_FILE ${ARG_SETTINGS})
      set(RELAY_UNIT_METRICS_PORT ${ARG_METRICS_PORT})
      list(JOIN ARG_AFTER " " RELAY_UNIT_AFTER)
      set(RELAY_UNIT_PROGRAM_DIR ${folder})
      set(RELAY_UNIT_OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/install/${target}.service)
      set(script ${CMAKE_CURRENT_BINARY_DIR}/install/${target}-service.cmake)
      configure_file(${RELAY_UNIT_SCRIPT} ${script} @ONLY)
      install(SCRIPT ${script})
    endif()
    set_property(GLOBAL APPEND PROPERTY RELAY_GATEWAYS ${target})
  endif()
endfunction()
