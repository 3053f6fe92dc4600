#pragma once

#include "models/scheme.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// What can be wrong with a scheme that reads fine: the checks that the command-line tool's
// validate, applying, the editor and the market server share.
class SchemeValidator {
public:
    enum class Kind {
        // A finger count outside 3-5, a direction the gesture does not have, or a missing field.
        impossibleCombination,
        // A combination bound a second (third, ...) time.
        duplicateCombination,
        // More bindings than there are combinations.
        tooManyBindings,
        // A shortcut the desktop cannot send safely: it runs "xdotool key <command>" through a
        // shell, so anything but key names joined with "+" would run as shell code.
        unsafeShortcut,
    };

    struct Problem {
        Kind kind;
        // Position of the binding in the scheme's list; for tooManyBindings the first binding
        // beyond the limit.
        int bindingIndex;
        // One line in English, naming the binding.
        QString message;
    };

    // Every combination of the availability tree: 3 finger counts x 7 gesture/direction pairs.
    static constexpr int maxBindings = 21;

    static std::vector<Problem> problemsOf(const Scheme& scheme);
    // The problems of the given kinds only.
    static std::vector<Problem> problemsOf(const Scheme& scheme, std::initializer_list<Kind> kinds);

    // Empty, or X keysym names (letters, digits, underscore) joined with "+". An absent command
    // counts as empty.
    static bool isSafeShortcut(const std::optional<QString>& command);
    // "3 fingers swipe up -> shortcut Control_L+t": how problems name a binding.
    static QString describe(const GestureProp& prop);
    // The first `shown` lines, then one made by andMore from how many were left out: a scheme
    // of thousands of bindings is reported in a few lines.
    static QStringList summarize(const QStringList& lines,
                                 const std::function<QString(qsizetype)>& andMore,
                                 qsizetype shown = summaryLength);
    static constexpr qsizetype summaryLength = 3;
};
