# Install rules and the Debian package. Works for any prefix and honours DESTDIR:
#   cmake --install build-release --prefix /usr/local        (DESTDIR=/tmp/stage for a staging tree)
#   (cd build-release && cpack -G DEB)
# Layout: bin/quillon; share/quillon/{Info.json,assets/}, found by the program through
# QUILLON_DATA_FROM_BIN; the desktop entry and the themed icon under the prefix's share/.
set(QUILLON_APP_ID com.quillon.app)

install(TARGETS quillon RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${QUILLON_RUNTIME_DIR}/Info.json DESTINATION ${CMAKE_INSTALL_DATADIR}/quillon)
install(DIRECTORY ${QUILLON_ASSETS_DIR}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quillon/assets)
install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/packaging/${QUILLON_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The entry names the program by its full installed path, which is known only when installing
# (`--prefix` and cpack choose the prefix then), so it is written at that moment.
set(QUILLON_DESKTOP_ENTRY ${CMAKE_BINARY_DIR}/packaging/${QUILLON_APP_ID}.desktop)
install(CODE "
  set(QUILLON_INSTALLED_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillon\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/packaging/${QUILLON_APP_ID}.desktop.in\" \"${QUILLON_DESKTOP_ENTRY}\" @ONLY)
")
install(FILES ${QUILLON_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

set(CPACK_PACKAGE_NAME quillon)
set(CPACK_PACKAGE_VENDOR Quillon)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Voice input for the Linux desktop")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillon <support@quillon.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Libraries the binary links come from dpkg-shlibdeps; these are services it talks to at run
# time: the accessibility bus, a sound server and a Secret Service keeping the data key.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "at-spi2-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pulseaudio | pipewire-pulse, gnome-keyring | kwalletmanager, fonts-noto-cjk")
include(CPack)
