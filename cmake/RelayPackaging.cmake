# The Debian package of the suite, made with `cpack -G DEB` in the build
# folder: every program's install rules (RelayInstall.cmake) under /usr. Its
# dependencies: the shared libraries the programs link (found by
# dpkg-shlibdeps: Qt Core, Gui, Widgets and Sql, libcurl, unixODBC, SQLite),
# and what they load at run time by name: the Qt SQL drivers and the ODBC
# drivers that connection strings lead to, and a font with the Chinese
# characters of the windows and their log. The maintainer scripts make the
# operators' group and the gateways' settings folders under /var/lib, which
# the group may write. The documentation folder holds the README with the
# guides it links to (in docs/ beside it, so that its links hold there too),
# what Debian asks of a package (its copyright and changelog) and example
# settings files. Include this after every program's folder.

include_guard(GLOBAL)

# The Maintainer field, and the contact in the changelog and copyright file.
# The default names no one (its address never delivers): a package that is
# handed out sets the one who answers for it.
set(RELAY_PACKAGE_MAINTAINER "SMS relay maintainers <sms-relay@maintainers.invalid>"
  CACHE STRING "Name and mail address of the Debian package's maintainer")
message(STATUS "Debian package maintainer: ${RELAY_PACKAGE_MAINTAINER}")

set(docs share/doc/sms-relay)
install(FILES README.md DESTINATION ${docs})
install(FILES docs/operator-guide.md docs/developer-guide.md DESTINATION ${docs}/docs)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/examples/config.ini
  ${PROJECT_SOURCE_DIR}/packaging/examples/db.ini ${PROJECT_SOURCE_DIR}/packaging/examples/conn.udl
  DESTINATION ${docs}/examples)
foreach(file copyright changelog)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/${file}.in
    ${PROJECT_BINARY_DIR}/packaging/debian/${file} @ONLY)
endforeach()
# Compressed as Debian's tools do: best compression, no name or time stamp.
execute_process(COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/packaging/debian/changelog
  OUTPUT_FILE ${PROJECT_BINARY_DIR}/packaging/debian/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/debian/copyright
  ${PROJECT_BINARY_DIR}/packaging/debian/changelog.gz DESTINATION ${docs})
install(DIRECTORY schema/ DESTINATION share/sms-relay/schema
  FILES_MATCHING PATTERN "*.sql" PATTERN "README.md")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sms-relay)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "SMS gateways that relay a database's queue table to an SMS service")
# Debian shows each line after a blank: at most 79 characters here.
set(CPACK_PACKAGE_DESCRIPTION
  "Gateways (multi-relay, mysql-relay, ado-relay, ado-relay-auto) that poll the\n\
queue table sendlist in the customer's database and send each due message to\n\
an SMS service over HTTP; a demo client of the service (sms-api-demo); and\n\
relay-check, which checks a gateway's settings, database and service.")
set(CPACK_PACKAGE_CONTACT ${RELAY_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "adduser, libqt6sql6-mysql, libqt6sql6-odbc, libqt6sql6-sqlite, odbc-mariadb, odbc-postgresql, tdsodbc, fonts-wqy-zenhei | fonts-noto-cjk | fonts-wqy-microhei")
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
