# The Debian package (cpack -G DEB in the build folder, or scripts/package.sh): the installed tree under /usr,
# with the shared-library dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sentrel)
set(CPACK_PACKAGE_VENDOR Karvel)
set(CPACK_PACKAGE_CONTACT "Karvel <sentrel@karvel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Watch OSCam servers through their UDP monitor port")
# Lines of at most 80 characters, as Debian's package descriptions want.
set(CPACK_PACKAGE_DESCRIPTION
    "Sentrel is a desktop program that watches OSCam servers through their UDP
monitor port: live log consoles with highlight rules, filter and lock, a status
table per server polled once a second, a syslog relay, rotating log files, an
XML settings file with encrypted passwords and a tray icon.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SENTREL_HOME_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time, so invisible to dpkg-shlibdeps: the platform plugins that show the window, and the SVG
# plugins that draw the icon and the logo.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
