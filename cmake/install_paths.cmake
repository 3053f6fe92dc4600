# Included by install(CODE) blocks: makes swipeloom_bindir and swipeloom_sysconfdir (set to
# GNUInstallDirs' values before the include) absolute for the prefix the install really goes to
# (cmake --install --prefix, cpack), not the one configured. Configuration goes under /etc for
# the prefix /usr and under PREFIX/etc otherwise (GNUInstallDirs' rule), and one work folder per
# destination keeps installs to several prefixes at once apart.
if(NOT IS_ABSOLUTE "${swipeloom_bindir}")
    set(swipeloom_bindir "${CMAKE_INSTALL_PREFIX}/${swipeloom_bindir}")
endif()
if(NOT IS_ABSOLUTE "${swipeloom_sysconfdir}")
    if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/?$")
        set(swipeloom_sysconfdir "/${swipeloom_sysconfdir}")
    else()
        set(swipeloom_sysconfdir "${CMAKE_INSTALL_PREFIX}/${swipeloom_sysconfdir}")
    endif()
endif()
string(SHA1 swipeloom_target "$ENV{DESTDIR}:${CMAKE_INSTALL_PREFIX}")
