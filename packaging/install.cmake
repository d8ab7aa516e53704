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
file(GLOB QM_MAN_PAGES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.1)
install(FILES ${QM_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tirnak.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/tirnak.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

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
set(CPACK_PACKAGE_CONTACT "Quenmark maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "dopplergrams of a DSP board's I/Q stream")
set(CPACK_PACKAGE_DESCRIPTION "tirnak tunes a DSP board on a serial port, receives its \
I/Q samples and draws their spectrum and a scrolling dopplergram, in which Doppler shifts and \
fading can be followed over seconds to hours. morstel loads DSP programs into the board, and \
evmsim runs the built-in simulated board behind a pseudo-terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core")
# The SoapySDR library comes in by the programs' own needs (shlibdeps); its device modules
# (RTL-SDR, Airspy, HackRF, the audio module for I/Q sound cards...) are the user's choice.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "soapysdr-module-all")
include(CPack)
