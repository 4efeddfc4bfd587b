# Install rules of the programs. The programs read their settings files from
# the folder of their own executable, so each gets a folder of its own:
#
#   lib/sms-relay/<program>/<program>              the program (its settings beside it)
#   bin/<program>                                  a link to it
#   share/applications/<program>.desktop           its menu entry
#   share/icons/hicolor/32x32/apps/<program>.png   its icon, drawn from its tray image
#   share/sms-relay/autostart/<program>.desktop    a gateway's login start entry, not enabled
#   share/sms-relay/systemd/<program>.service      a gateway's example unit, where packaging/ has one
#
#   relay_install_program(<target> COMMENT <text> [GATEWAY] [ICON_FROM <target> <index>])
#
# COMMENT is the menu entry's comment. GATEWAY marks a program with settings
# in its folder: it gets the login start entry, the example unit, and a folder
# that the package lets the operators' group write. The icon is the first
# image of the program's tray icon, exported at build time by a small program
# built with the program's own window; ICON_FROM takes image <index> of another
# program's tray images instead, for a program without a tray icon. Call it
# after the program's target_link_libraries.

include_guard(GLOBAL)

set(RELAY_PROGRAMS_DIR lib/sms-relay)
set(RELAY_ICON_EXPORT_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../packaging/IconExport.cpp)
set(RELAY_DESKTOP_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/../packaging/program.desktop.in)
set(RELAY_SYSTEMD_DIR ${CMAKE_CURRENT_LIST_DIR}/../packaging/systemd)

# The program that writes <target>'s tray image <index> (default: the image
# its tray icon shows first) as a square PNG: it makes the real window on the
# offscreen platform, so the icon is always the picture the program draws.
function(relay_icon_exporter target)
  if(TARGET ${target}-icon-export)
    return()
  endif()
  get_target_property(libs ${target} LINK_LIBRARIES)
  add_executable(${target}-icon-export ${RELAY_ICON_EXPORT_SOURCE})
  target_link_libraries(${target}-icon-export PRIVATE ${libs})
  file(RELATIVE_PATH window ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR}/Unit1.h)
  target_compile_definitions(${target}-icon-export PRIVATE RELAY_ICON_WINDOW_HEADER="${window}")
endfunction()

function(relay_install_program target)
  cmake_parse_arguments(ARG "GATEWAY" "COMMENT" "ICON_FROM" ${ARGN})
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
  relay_icon_exporter(${icon_target})
  set(icon ${CMAKE_CURRENT_BINARY_DIR}/install/${target}.png)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:${icon_target}-icon-export> ${icon} ${icon_index}
    DEPENDS ${icon_target}-icon-export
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
    if(EXISTS ${RELAY_SYSTEMD_DIR}/${target}.service)
      install(FILES ${RELAY_SYSTEMD_DIR}/${target}.service DESTINATION share/sms-relay/systemd)
    endif()
    set_property(GLOBAL APPEND PROPERTY RELAY_SETTINGS_FOLDERS ${folder})
  endif()
endfunction()
