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
# The control port's module, where the server looks for it from its bin/:
# ../lib/quorvane/ (not a library of the system's search path: only
# quorvane loads it).
install(TARGETS quorvane_control_module
        LIBRARY DESTINATION lib/quorvane
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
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

# The data dictionaries of every version session mode speaks, with their
# licence, for the FIX engine of a client that talks to it (QuickFIX:
# DataDictionary=, or TransportDataDictionary= and AppDataDictionary= for
# FIXT 1.1).
install(FILES ${PROJECT_SOURCE_DIR}/dictionaries/FIX42.xml
              ${PROJECT_SOURCE_DIR}/dictionaries/FIX43.xml
              ${PROJECT_SOURCE_DIR}/dictionaries/FIX44.xml
              ${PROJECT_SOURCE_DIR}/dictionaries/FIX50SP2.xml
              ${PROJECT_SOURCE_DIR}/dictionaries/FIXT11.xml
              ${PROJECT_SOURCE_DIR}/dictionaries/QUICKFIX-LICENSE
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        COMPONENT quorvane)

# What install and package need built: the programs and their manual pages,
# not the tests (which need GoogleTest and QuickFIX).
add_custom_target(product DEPENDS quorvane quorvane_control_module quorvane-client quorvane-load
                          quorvane-log)
if(GZIP_PROGRAM)
  foreach(page quorvane quorvane-client quorvane-load quorvane-log)
    add_dependencies(product ${page}_manpage)
  endforeach()
endif()

# CPack: one Debian package, quorvane_<version>_<arch>.deb.
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "quorvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "quorvane")
set(CPACK_PACKAGE_CONTACT "quorvane maintainers <maintainers@quorvane.dev>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quorvane.dev")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exchange side of FIX connections, for testing FIX clients")
set(CPACK_PACKAGE_DESCRIPTION
"quorvane plays the exchange side of FIX connections, so that FIX client
software (order gateways, trading bots, FIX libraries) can be tested without
a real venue. It has two modes:
.
 * by default, a simulation counter: the configured
   client's Logon, Heartbeat and NewOrderSingle get fixed replies (an
   order is reported completely filled after 300 ms);
 * quorvane --session, a full FIX session layer for clients built on a FIX
   engine, in FIX 4.2, 4.3, 4.4 and FIXT 1.1 / FIX 5.0 SP2, for any number
   of sessions (one per task-file line, or any SenderCompID through a
   line whose ClientID is *): MsgSeqNum kept across restarts, heartbeats and TestRequest,
   ResendRequest and SequenceReset, Reject, BusinessMessageReject and
   Logout with their reasons, and orders that live as at a venue (they
   rest, fill in parts, are canceled, replaced, rejected and expire, as
   scenarios chosen by the order itself say; live orders survive restarts),
   with an optional control port (--control): an HTTP/JSON API, an event
   stream and a live web page to watch the sessions and act on orders.
.
Every message both ways is appended to an audit log, and the console shows
connection, logon, order and session events under a live count of open
connections. The data dictionaries of these versions, for the client's
engine, are installed in /usr/share/quorvane.
.
The tools beside it: quorvane-client logs on, sends an order, a ping or any
message and prints each reply decoded and checked; quorvane-log lists,
follows, explains and checks the audit log (why a message got no reply,
what a real venue would reject, counts and order round trips);
quorvane-load drives many connections and measures rate and latency with
every reply checked.")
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
