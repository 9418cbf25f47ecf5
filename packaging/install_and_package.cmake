# What `cmake --install` puts under the prefix, and the Debian package that
# CPack builds from the same rules: the programs in bin/, their manual
# pages, gzip'd, in share/man/man1, and the bash completions of plixa_banks,
# plixa_port and plixa_site in share/bash-completion/completions; the package alone
# also holds its copyright file, its changelog, lintian's overrides, the
# systemd units of the nightly backups with their user, and a postinst.
# Libraries and test programs stay in the build tree. Read at the end of the
# top-level CMakeLists.txt, in its scope. packaging/build-debian-package
# builds the package with Debian's compiler and linker flags.
include(GNUInstallDirs)

set(PLIXA_PACKAGE_MAINTAINER "PLIXA serial utilities maintainers <maintainers@example.invalid>"
    CACHE STRING "Maintainer field of the Debian package: a name and an e-mail address")

# Directories made by the install are 0755 whatever the umask of the user
# who installs or packages.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(plixa_programs plixa_load plixa_poll plixa_kybd plixa_banks plixa_sim plixa_port plixa_site)

# The manual pages carry the device path, line rate and version of this
# build, the rate read from the protocol header that the programs use. Every
# page is made, and checked by the tests, even while its program does not
# exist yet; only the pages of built programs are installed.
find_program(PLIXA_GZIP gzip REQUIRED)
string(REPLACE "\\" "\\e" device "${PLIXA_DEVICE_PATH}")
string(REPLACE "-" "\\-" device "${device}")
file(STRINGS ${PROJECT_SOURCE_DIR}/src/protocol/device_protocol.h line_rate_definition
     REGEX "^inline constexpr int line_rate = [0-9]+;")
string(REGEX MATCH "= ([0-9]+)" line_rate_definition "${line_rate_definition}")
set(line_rate "${CMAKE_MATCH_1}")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/protocol/device_protocol.h)
if(NOT line_rate MATCHES "^[0-9]+$")
  message(FATAL_ERROR "no line_rate found in src/protocol/device_protocol.h")
endif()
set(version "${PROJECT_VERSION}")
set(manual_directory ${PROJECT_BINARY_DIR}/packaging/man1)
set(compressed_pages)
foreach(program IN LISTS plixa_programs)
  set(page ${manual_directory}/${program}.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${program}.1.in ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${PLIXA_GZIP} -9 -n -k -f ${page}
    DEPENDS ${page}
    COMMENT "Compressing manual page ${program}.1"
    VERBATIM)
  list(APPEND compressed_pages ${page}.gz)
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${compressed_pages})

# A stripped install (`cmake --install --strip`, and CPack's) also drops the
# sections that only name the tools that built a program, .comment and .note,
# as Debian's own packages do.
function(strip_as_debian_does program)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endfunction()

set(installed_programs)
foreach(program IN LISTS plixa_programs)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    strip_as_debian_does(${program})
    install(FILES ${manual_directory}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    list(APPEND installed_programs ${program})
  endif()
endforeach()

# The bash completions, in the folder where bash-completion looks for a
# command's completion by the command's name.
set(installed_completions)
foreach(program IN LISTS installed_programs)
  if(EXISTS ${PROJECT_SOURCE_DIR}/completions/${program})
    install(FILES ${PROJECT_SOURCE_DIR}/completions/${program}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
    list(APPEND installed_completions ${program})
  endif()
endforeach()

# What only the Debian package holds, in a component that a plain install
# leaves out: the copyright file, the changelog, gzip'd as Debian's are, and
# the overrides that tell lintian which of its findings are no fault.
set(CPACK_PACKAGE_NAME plixa-serial-utilities)
set(debian_sources ${PROJECT_SOURCE_DIR}/packaging/debian)
set(debian_changelog ${PROJECT_BINARY_DIR}/packaging/changelog)
configure_file(${debian_sources}/changelog ${debian_changelog} COPYONLY)
add_custom_command(OUTPUT ${debian_changelog}.gz
  COMMAND ${PLIXA_GZIP} -9 -n -k -f ${debian_changelog}
  DEPENDS ${debian_changelog}
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS ${debian_changelog}.gz)
install(FILES ${debian_sources}/copyright ${debian_changelog}.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME}
  COMPONENT debian_package EXCLUDE_FROM_ALL)
install(FILES ${debian_sources}/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME ${CPACK_PACKAGE_NAME}
  COMPONENT debian_package EXCLUDE_FROM_ALL)

# The nightly backups of plixa_site under systemd, for the package alone:
# the service and timer templates, the system user plixa-site (sysusers.d)
# and its home (tmpfiles.d), which the package's postinst makes; it enables
# and starts nothing. The folders are the ones systemd reads under /usr on
# Debian 12 and 13 alike, whatever the library folder of this build.
set(systemd_sources ${PROJECT_SOURCE_DIR}/packaging/systemd)
install(FILES ${systemd_sources}/plixa-site-backup@.service ${systemd_sources}/plixa-site-backup@.timer
  DESTINATION lib/systemd/system
  COMPONENT debian_package EXCLUDE_FROM_ALL)
install(FILES ${systemd_sources}/plixa-site.sysusers
  DESTINATION lib/sysusers.d RENAME plixa-site.conf
  COMPONENT debian_package EXCLUDE_FROM_ALL)
install(FILES ${systemd_sources}/plixa-site.tmpfiles
  DESTINATION lib/tmpfiles.d RENAME plixa-site.conf
  COMPONENT debian_package EXCLUDE_FROM_ALL)

# The Debian package. Its dependencies are computed by dpkg-shlibdeps from
# the libraries the programs are linked with; git, which plixa_site runs and
# the other programs do not need, is recommended. The postinst makes the
# backups' user.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "utilities to back up, restore and test a PLIXA device over a serial line")
set(CPACK_PACKAGE_DESCRIPTION [=[
Console programs for a PC wired to a PLIXA device by its serial port:
plixa_load backs up the device's 200 memory banks into a text file and
restores them, plixa_poll checks that the link answers, plixa_kybd types
device commands by hand, plixa_banks checks and compares backups and
verifies a restore against the device, plixa_sim runs any of them
against a simulated device, plixa_port runs them on any serial
port, such as a USB serial adapter, and plixa_site backs up every
device of a site into a git history.]=])
set(CPACK_PACKAGE_CONTACT "${PLIXA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PLIXA_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS git)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${systemd_sources}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian_package;/")
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
