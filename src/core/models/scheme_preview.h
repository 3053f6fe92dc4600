#pragma once

#include "models/scheme.h"

#include <QStringList>
#include <memory>
#include <vector>

// What a scheme would bind, as lines a user reads before the scheme is on the disk:
// "3 × swipe up (commandline): rm -rf ~/x", command lines first, then shortcuts, then the
// desktop's own operations, each line with the command or shortcut in full.
class SchemePreview {
public:
    using Gestures = std::vector<std::shared_ptr<const GestureProp>>;

    static QStringList lines(const Gestures& gestures);
    static int commandLineCount(const Gestures& gestures);
};
