#pragma once

#include <QString>

// Where the program keeps its files. The window, the command-line tool and users' scripts must
// agree on these, so they are derived from the XDG variables only.
class Paths {
public:
    // $XDG_DATA_HOME/swipeloom (default ~/.local/share/swipeloom); created when missing.
    static QString applicationSupportDirectory();
    // The directory of the local scheme files: applicationSupportDirectory()/schemes.
    static QString schemesDirectory();
    // $XDG_CACHE_HOME/swipeloom (default ~/.cache/swipeloom): what can be thrown away and
    // fetched again. Not created here.
    static QString cacheDirectory();
    // $XDG_CONFIG_HOME/swipeloom/swipeloom.conf (default ~/.config/swipeloom/swipeloom.conf).
    static QString preferencesFile();
    // The desktop's gesture file: <config dir>/deepin/dde-daemon/gesture.json where <config dir>
    // is XDG_CONFIG_HOME when set and not empty, else $HOME/.config. Throws when neither is set.
    static QString gestureConfigFile();
};
