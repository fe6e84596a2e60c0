# Installing the programs in their freedesktop places, and the .deb.
include(GNUInstallDirs)

set(packaging ${PROJECT_SOURCE_DIR}/packaging/linux)
configure_file(${packaging}/veskor.desktop.in ${CMAKE_BINARY_DIR}/packaging/${VESKOR_DESKTOP_ID}.desktop @ONLY)
configure_file(${packaging}/veskor.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/packaging/${VESKOR_DESKTOP_ID}.metainfo.xml @ONLY)

install(TARGETS veskor veskor-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program tells that it is installed by its desktop entry beside ../bin.
install(FILES ${CMAKE_BINARY_DIR}/packaging/${VESKOR_DESKTOP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${VESKOR_DESKTOP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/app/resources/globe.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${VESKOR_DESKTOP_ID}.svg)

set(CPACK_PACKAGE_NAME veskor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Veskor")
set(CPACK_PACKAGE_CONTACT "Veskor developers <veskor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Short texts over a radio link in the Olivia mode, checked and archived")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
# The shared libraries' packages from what the programs link; xdg-utils opens the
# archive file in the desktop's editor.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, pulseaudio | pipewire-pulse")
set(CPACK_STRIP_FILES ON)
include(CPack)
