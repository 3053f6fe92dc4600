/*
 * Builds the preview in three steps: null bindings are dropped, the rest are sorted by rank, and
 * each is described from a copy, so the scheme itself stays untouched. A binding without a type
 * counts as built-in for both rank and label, while commandLineCount() takes only those whose type
 * is set to commandline.
 */
#include "models/scheme_preview.h"

#include "models/gesture_bindings_model.h"
#include "utils/dde_desktop.h"
#include "utils/localization.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Command lines first: they are what a stranger's scheme could do to the user's files.
int rankOf(const GestureProp& binding) {
    switch (binding.type.value_or(GestureType::built_in)) {
    case GestureType::commandline:
        return 0;
    case GestureType::shortcut:
        return 1;
    case GestureType::built_in:
        break;
    }
    return 2;
}

} // namespace

QStringList SchemePreview::lines(const Gestures& gestures) {
    Gestures ordered;
    for (const auto& binding : gestures) {
        if (binding) {
            ordered.push_back(binding);
        }
    }
    // The sort is stable, so bindings of one type keep the scheme's order: built-in A, commandline
    // B, built-in C, commandline D becomes B, D, A, C. The comparison dereferences both sides,
    // which the null filter above makes possible.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& left, const auto& right) {
        return rankOf(*left) < rankOf(*right);
    });
    QStringList result;
    for (const auto& binding : ordered) {
        const GestureType type = binding->type.value_or(GestureType::built_in);
        GestureProp shown = *binding;
        if (type == GestureType::built_in) {
            shown.command = GestureBindingsModel::builtInLabel(binding->command);
        }
        QString line = describeBindingForUser(shown);
        // Only the first ": " matters, so a later one inside the command is left alone. Without
        // any, the type goes at the end of the line.
        const int colon = line.indexOf(u": "_s);
        const QString typeName =
            Localization::text(u"gesture_editor.types."_s + EnumNames::of(type));
        line.insert(colon < 0 ? line.size() : colon, u" ("_s + typeName + u')');
        result << line;
    }
    return result;
}

int SchemePreview::commandLineCount(const Gestures& gestures) {
    return static_cast<int>(
        std::count_if(gestures.begin(), gestures.end(), [](const auto& binding) {
            return binding && binding->type == GestureType::commandline;
        }));
}
