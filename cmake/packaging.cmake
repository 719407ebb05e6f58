# Install rules and the Debian package.
#
# What is installed, and packaged, is the server, the tools beside it and
# their manual pages, all in the component "quorvane". The package is built
# from that component alone, so the tests, the floor server and the
# micro-benchmarks never end up in it, even if they get install rules of their
# own.
#
#   cmake --install build --prefix /usr/local     # bin/quorvane, bin/quorvane-client, ...
#   cd build && cpack -G DEB                      # quorvane_1.2.0_amd64.deb

include(GNUInstallDirs)

# The programs: the server and the tools beside it.
install(TARGETS quorvane quorvane-client quorvane-load quorvane-log
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT quorvane)

# A manual page for each program, gzipped as Debian expects (-n: no name or
# time stamp in the header, so the same page always gives the same bytes).
find_program(GZIP_PROGRAM gzip)
foreach(page quorvane quorvane-client quorvane-load quorvane-log)
  set(src ${PROJECT_SOURCE_DIR}/doc/${page}.1)
  set(out ${src})
  if(GZIP_PROGRAM)
    set(out ${PROJECT_BINARY_DIR}/doc/${page}.1.gz)
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
      COMMAND ${GZIP_PROGRAM} -9 -n -c ${src} > ${out}
      DEPENDS ${src}
      COMMENT "Compressing the manual page ${page}.1"
      VERBATIM)
    add_custom_target(${page}_manpage ALL DEPENDS ${out})
  endif()
  install(FILES ${out}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
          COMPONENT quorvane)
endforeach()

# CPack: one Debian package, quorvane_<version>_<arch>.deb.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quorvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "quorvane")
set(CPACK_PACKAGE_CONTACT "quorvane maintainers <maintainers@quorvane.dev>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quorvane.dev")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exchange side of a FIX 4.4 connection, for testing FIX clients")
set(CPACK_PACKAGE_DESCRIPTION
"quorvane is a small FIX 4.4 simulation counter: it listens on one TCP
address, accepts any number of client connections and answers the configured
client's Logon, Heartbeat and NewOrderSingle messages with fixed replies (an
order is reported completely filled after 300 ms). Every inbound message and
every reply is appended to an audit log, and the console shows connection,
logon and order events under a live count of open connections.
quorvane-log reads, follows and explains the audit log: why a message got
no reply, counts and order round trips.
.
It is meant for developers and testers of FIX client software who need a
counterparty that logs on and fills orders without an exchange account.
.
Beside it: quorvane-client, which logs on, sends an order and prints the
reply decoded and checked in one command, and quorvane-load, a load client
that measures rate and latency with every reply checked.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
# Only the component quorvane: build dir, project, component, subdir.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};quorvane;quorvane;/")

set(CPACK_DEBIAN_PACKAGE_NAME "quorvane")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quorvane.dev")
# Depends: computed by dpkg-shlibdeps (package dpkg-dev) from the binary.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
