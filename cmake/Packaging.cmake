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

# Who answers for the package: its Maintainer field and the changelog's signature.
set(VESKOR_PACKAGE_MAINTAINER "Veskor developers <developers@veskor.invalid>"
  CACHE STRING "Maintainer of the .deb, \"Name <address>\"")

# The manual pages (English, and Russian under ru/), the copyright file and the
# changelog, compressed as Debian keeps them (gzip -9n: no name or time inside, so the
# same sources give the same bytes).
find_program(VESKOR_GZIP gzip REQUIRED)
set(docs ${CMAKE_BINARY_DIR}/packaging/doc)
configure_file(${packaging}/changelog.in ${docs}/changelog @ONLY)
set(compressed)
set(pages veskor veskor-cli)
foreach(page ${pages})
  configure_file(${packaging}/man/${page}.1.in ${docs}/man/man1/${page}.1 @ONLY)
  configure_file(${packaging}/man/${page}.ru.1.in ${docs}/man/ru/man1/${page}.1 @ONLY)
  list(APPEND compressed man/man1/${page}.1 man/ru/man1/${page}.1)
endforeach()
list(APPEND compressed changelog)
set(compressed_outputs)
foreach(file ${compressed})
  add_custom_command(OUTPUT ${docs}/${file}.gz
    COMMAND ${VESKOR_GZIP} -9nc ${docs}/${file} > ${docs}/${file}.gz
    DEPENDS ${docs}/${file} VERBATIM)
  list(APPEND compressed_outputs ${docs}/${file}.gz)
endforeach()
add_custom_target(veskor_package_docs ALL DEPENDS ${compressed_outputs})
install(FILES ${docs}/man/man1/veskor.1.gz ${docs}/man/man1/veskor-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${docs}/man/ru/man1/veskor.1.gz ${docs}/man/ru/man1/veskor-cli.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/ru/man1)
install(FILES ${packaging}/copyright ${docs}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME veskor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Veskor")
set(CPACK_PACKAGE_CONTACT "${VESKOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VESKOR_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Short texts over a radio link in the Olivia mode, checked and archived")
# The extended description, below the summary CPack puts first: what the package
# holds, in a few lines.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Veskor passes a short text (an e-mail address, a phone number, a link) to the
station at the other end through the computer's sound card, in the Olivia MFSK
digital mode. Every message is framed with a check value; the receiving side
shows it as it arrives, says whether it passed its check and keeps it in an
archive. The desktop program (Qt, PulseAudio) can key the transceiver by CAT,
through a network rig daemon, or by a serial port's RTS or DTR line.
.
The command-line companion veskor-cli turns messages into audio files and back,
simulates a noisy radio channel, lists the sound devices and keys the rig.")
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
