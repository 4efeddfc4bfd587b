# The Debian package of the suite, made with `cpack -G DEB` in the build
# folder: every program's install rules (RelayInstall.cmake) under /usr. Its
# dependencies: the shared libraries the programs link (found by
# dpkg-shlibdeps: Qt Core, Gui, Widgets and Sql, libcurl, unixODBC, SQLite),
# and what they load at run time by name: the Qt SQL drivers and the ODBC
# drivers that connection strings lead to. The maintainer scripts make the
# operators' group and the gateways' settings folders under /var/lib, which
# the group may write. Include this after every program's folder.

include_guard(GLOBAL)

install(FILES README.md DESTINATION share/doc/sms-relay)
install(DIRECTORY schema/ DESTINATION share/sms-relay/schema
  FILES_MATCHING PATTERN "*.sql" PATTERN "README.md")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sms-relay)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "SMS gateways that relay a database's queue table to an SMS service")
set(CPACK_PACKAGE_DESCRIPTION
  "Gateways (multi-relay, mysql-relay, ado-relay, ado-relay-auto) that poll the queue table\nsendlist in the customer's database and send each due message to an SMS service\nover HTTP; a demo client of the service (sms-api-demo); and relay-check, which\nchecks a gateway's settings, database and service.")
set(CPACK_PACKAGE_CONTACT "SMS relay developers <sms-relay@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "adduser, libqt6sql6-mysql, libqt6sql6-odbc, libqt6sql6-sqlite, odbc-mariadb, odbc-postgresql, tdsodbc")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsqliteodbc")

# The gateways' settings folders in the package (core::settingsFolderFor).
get_property(gateways GLOBAL PROPERTY RELAY_GATEWAYS)
list(TRANSFORM gateways PREPEND /var/lib/sms-relay/ OUTPUT_VARIABLE folders)
list(JOIN folders " " RELAY_SETTINGS_FOLDERS)
foreach(script postinst postrm)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${script}.in
    ${PROJECT_BINARY_DIR}/packaging/debian/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
      WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_BINARY_DIR}/packaging/debian/postinst ${PROJECT_BINARY_DIR}/packaging/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
