# The Debian package (scripts/package): CPack's DEB generator packs what the
# install rules install under /usr; the steps in package_staging.cmake then
# give the staged tree the places and forms a Debian package has.

set(RELAYDEX_PACKAGE_MAINTAINER "The Relaydex developers <relaydex@example.org>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME relaydex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${RELAYDEX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${RELAYDEX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "adds the calls of a BBS line to the front-end mailer's history")
# The extended description below the summary; CPack indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Relaydex runs on a BBS node after every call. It takes the last call of one
line from the Concord BBS's lastcall file, looks the caller up in the user
base, and adds one entry for that call to the inbound history of the node's
front-end mailer (McMail, InterMail or FrontDoor), or keeps a plain-text
lastcaller list where no mailer is present.
.
The package also holds relaydex-history, which lists the calls of those
files as a table, CSV or JSON; relaydex-node and the systemd units that run
it after every call of a BBS in a DOS emulator or a virtual machine; and
relaydex-demo-node, which writes a sample node to try it on.")

# Read by package_staging.cmake, which runs inside CPack.
set(CPACK_RELAYDEX_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_staging.cmake)
include(CPack)

# The package is built by a plain configure of its own, the same from every
# configuration: the test command builds and checks it once.
option(RELAYDEX_PACKAGE_TEST "Build and check the Debian package among the tests" ON)
if(RELAYDEX_TESTS AND RELAYDEX_PACKAGE_TEST)
  add_test(NAME package.deb
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${PROJECT_SOURCE_DIR}
                   ${CMAKE_BINARY_DIR}/package-build)
  set_tests_properties(package.deb PROPERTIES
    ENVIRONMENT "CMAKE_BUILD_PARALLEL_LEVEL=3" TIMEOUT 900 SKIP_RETURN_CODE 77)
endif()
