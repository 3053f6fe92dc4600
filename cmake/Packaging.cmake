# Debian packages of the build: "cpack -G DEB" in the build folder makes
#   swipeloom_<version>-<revision>_<arch>.deb         the window, swipeloom-cli, their desktop files
#   swipeloom-market_<version>-<revision>_<arch>.deb  the market server and its systemd service
# from what the install rules put in place (components "app" and "market"). It builds nothing:
# installing does not depend on building everything first, so build before packaging.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME swipeloom)
set(CPACK_PACKAGE_VENDOR "The Swipeloom developers")
set(CPACK_PACKAGE_CONTACT "${SWIPELOOM_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_FILE_NAME "swipeloom-${PROJECT_VERSION}")
# The install rules write the unit and the configuration for the prefix they install to: with
# DESTDIR that prefix is /usr, as on the installed system.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL app market)
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${SWIPELOOM_DEBIAN_REVISION}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${SWIPELOOM_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SOURCE swipeloom)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://swipeloom.org/")
# Depends from the shared libraries the programs link (dpkg-shlibdeps), plus what they load at
# run time by name, which no linker sees.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_APP_PACKAGE_NAME swipeloom)
set(CPACK_DEBIAN_APP_PACKAGE_SECTION utils)
# The secret store client loads libsecret when it runs; the window needs Qt's X11 platform
# plugin (the SVG icon engine comes with libqt6svg6, which the program links); logging out
# after applying goes through dbus-send.
set(CPACK_DEBIAN_APP_PACKAGE_DEPENDS "libsecret-1-0, qt6-qpa-plugins, dbus-bin")
# A Secret Service keeps the market's sign-in across sessions (without one it lasts a session);
# Chinese, the default language, needs CJK fonts; market pictures may be WebP or TIFF.
set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, fonts-noto-cjk")
set(CPACK_DEBIAN_APP_PACKAGE_SUGGESTS "qt6-image-formats-plugins")
# The gesture agent's autostart entry lives under /etc/xdg: the administrator's to change.
set(CPACK_DEBIAN_APP_PACKAGE_CONTROL_EXTRA "${PROJECT_SOURCE_DIR}/data/debian/conffiles")
set(CPACK_DEBIAN_APP_DESCRIPTION
    "Touchpad gesture schemes for the DDE desktop
Swipeloom manages the touchpad gestures of the DDE desktop. A scheme is a named
list of bindings: a tap, swipe or pinch with three, four or five fingers, tied
to a desktop operation, a command line or a keyboard shortcut. Keep as many
schemes as you like, edit them, apply one, describe them in Markdown and share
them through a scheme market.
.
This package holds the window, swipeloom-cli, which lists, applies,
imports, exports and checks schemes from a terminal, and swipeloom-agent,
which carries out the gestures the desktop cannot hold itself.")

set(CPACK_DEBIAN_MARKET_PACKAGE_NAME swipeloom-market)
set(CPACK_DEBIAN_MARKET_PACKAGE_SECTION net)
# The database drivers are Qt plugins, loaded by name; the maintainer scripts make a system
# user.
set(CPACK_DEBIAN_MARKET_PACKAGE_DEPENDS "libqt6sql6-sqlite, adduser")
set(CPACK_DEBIAN_MARKET_PACKAGE_SUGGESTS "libqt6sql6-psql, postgresql, msmtp-mta")
set(CPACK_DEBIAN_MARKET_DESCRIPTION
    "Scheme market server for Swipeloom
swipeloom-market is the scheme market that the Swipeloom app talks to:
sign-up and sign-in by e-mail, the update check, browsing, liking,
downloading, uploading and sharing touchpad gesture schemes, with
administration commands for accounts and schemes and online backups.
.
It keeps its data in SQLite, or in PostgreSQL for several server processes.
The package runs it as a systemd service under a system user of its own,
with its data in /var/lib/swipeloom-market.")
set(CPACK_DEBIAN_MARKET_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/data/market/debian/conffiles;${PROJECT_SOURCE_DIR}/data/market/debian/postinst;${PROJECT_SOURCE_DIR}/data/market/debian/prerm;${PROJECT_SOURCE_DIR}/data/market/debian/postrm")

include(CPack)
cpack_add_component(app DISPLAY_NAME "Swipeloom")
cpack_add_component(market DISPLAY_NAME "Swipeloom scheme market")
