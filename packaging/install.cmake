# The installed layout and the Debian package.
#   bin/                         tirnak, morstel, evmsim (each installed by its own folder)
#   share/quenmark/              tirnak.cld, the manual, the default tirnak.ini
#   share/man/man1/              a page for every program
#   share/applications/, share/icons/hicolor/scalable/apps/   the desktop menu entry
# tirnak finds share/quenmark/ from its own directory, so the tree can be moved whole.
set(QM_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/quenmark)

install(FILES ${QM_BIN_DIR}/tirnak.cld ${QM_BIN_DIR}/tirnak.html
              ${CMAKE_CURRENT_LIST_DIR}/tirnak.ini
        DESTINATION ${QM_INSTALL_DATADIR})
# Manual pages go compressed, as Debian keeps them; -n leaves the name and time out, so the
# same page gives the same bytes.
set(QM_MAN_PAGES tirnak.1 morstel.1 evmsim.1 quenmark.1)
set(QM_MAN_GZ)
foreach(page IN LISTS QM_MAN_PAGES)
  set(gz ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/docs/${page} > ${gz}
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}
    VERBATIM)
  list(APPEND QM_MAN_GZ ${gz})
endforeach()
# The package's changelog, which Debian keeps beside the copyright file.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_BINARY_DIR}/deb/changelog @ONLY)
set(QM_CHANGELOG_GZ ${CMAKE_BINARY_DIR}/deb/changelog.gz)
add_custom_command(OUTPUT ${QM_CHANGELOG_GZ}
  COMMAND gzip -9 -n -c ${CMAKE_BINARY_DIR}/deb/changelog > ${QM_CHANGELOG_GZ}
  DEPENDS ${CMAKE_BINARY_DIR}/deb/changelog
  VERBATIM)
add_custom_target(packaged_docs ALL DEPENDS ${QM_MAN_GZ} ${QM_CHANGELOG_GZ})
install(FILES ${QM_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tirnak.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tirnak.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# The README with the pictures it shows (at the same paths beside it), the licence and the
# changelog.
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${CMAKE_CURRENT_LIST_DIR}/copyright
              ${QM_CHANGELOG_GZ}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/screenshot.png ${PROJECT_SOURCE_DIR}/docs/help-screenshot.png
              ${PROJECT_SOURCE_DIR}/docs/render-example.png ${PROJECT_SOURCE_DIR}/docs/station-grab.png
              ${PROJECT_SOURCE_DIR}/docs/web-page.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

# The unattended station (quenmark capture) as a system service: the unit, the user it runs
# as, and its settings in /etc (for the package, built with CMAKE_INSTALL_PREFIX=/usr, whose
# SYSCONFDIR is /etc). The package neither enables nor starts it.
set(QM_UNIT ${CMAKE_CURRENT_LIST_DIR}/quenmark-capture.service)
if(EXISTS ${QM_UNIT})
  install(FILES ${QM_UNIT} DESTINATION lib/systemd/system)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/quenmark.sysusers DESTINATION lib/sysusers.d
          RENAME quenmark.conf)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/station.ini
          DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/quenmark)
  # The settings are the administrator's once installed; the user is made at installation.
  file(WRITE ${CMAKE_BINARY_DIR}/deb/conffiles "${CMAKE_INSTALL_FULL_SYSCONFDIR}/quenmark/station.ini\n")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_BINARY_DIR}/deb/postinst COPYONLY)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb/conffiles
                                         ${CMAKE_BINARY_DIR}/deb/postinst)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

# cpack -G DEB: quenmark_<version>_<arch>.deb. The shared libraries the programs link are
# found by dpkg-shlibdeps; what they load at run time without linking it is named here: the
# X11 platform plugin and the window's font.
set(CPACK_PACKAGE_NAME quenmark)
set(CPACK_PACKAGE_VENDOR "Quenmark")
# The project has no public address: the maintainer's is one that can reach no one.
set(CPACK_PACKAGE_CONTACT "Quenmark maintainers <maintainers@quenmark.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dopplergrams of a DSP board's I/Q stream")
# Lines of the package's long description stay under 80 characters.
set(CPACK_PACKAGE_DESCRIPTION "tirnak tunes a DSP board on a serial port, receives its I/Q
samples and draws their spectrum and a scrolling dopplergram, in which Doppler
shifts and fading can be followed over seconds to hours. morstel loads DSP
programs into the board, evmsim runs the built-in simulated board behind a
pseudo-terminal, and quenmark renders recordings and runs a station.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libssh-4 is the upload's SFTP (dpkg-shlibdeps finds it as well).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core, libssh-4")
# The SoapySDR library comes in by the programs' own needs (shlibdeps). Of its device modules
# the small, common ones are recommended; the rest (soapysdr-module-all pulls UHD, LimeSuite,
# bladeRF...) suggested.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "soapysdr-module-rtlsdr, soapysdr-module-airspy, soapysdr-module-audio")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "soapysdr-module-all")
include(CPack)
