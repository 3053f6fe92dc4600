#pragma once

#include "models/command_marks.h"
#include "models/scheme.h"
#include "swipeloom_api/models/record_json.h"
#include "utils/dde_desktop.h"

#include <QString>
#include <optional>
#include <vector>

namespace swipeloom_api {

// What a list row tells of a scheme's bindings without the bindings themselves: the marks of
// its commands, and per binding what a desktop needs to know to say whether it can carry it out
// (the gesture, its direction and finger count, the kind of action, and the name of a built-in
// operation; never a command line or a shortcut). Both are absent when the market does not say.
//
// JSON members of the row: "commandMarks" (an array of mark names; names this program does not
// know are left out) and "bindings" (an array of at most SchemeValidator::maxBindings objects
// with "fingers", "gesture", "direction", "type" and, for built-in operations, "command"; a
// longer array reads as absent).
class BindingsSummary {
public:
    struct Binding {
        std::optional<int> fingers;
        Gesture gesture = Gesture::swipe;
        GestureDirection direction = GestureDirection::none;
        GestureType type = GestureType::built_in;
        // The built-in operation's name; empty for the other kinds.
        QString builtIn;

        bool operator==(const Binding&) const = default;
    };

    std::optional<std::vector<CommandMark>> marks;
    std::optional<std::vector<Binding>> bindings;

    // Of a stored gesture list (the JSON text of an upload's bindings, objects or texts holding
    // one); both members empty for text that is not such a list.
    static BindingsSummary ofGesturesText(const QString& gestures);
    static BindingsSummary read(const RecordReader& reader);
    // Adds the members that are known.
    void write(OrderedJson& json) const;
    // The members as one JSON object's text, and back (the market keeps it so); text that does
    // not read gives a summary that says nothing.
    QString toText() const;
    static BindingsSummary fromText(const QString& text);

    // The bindings as records a desktop can be asked about (ids not drawn).
    std::vector<GestureProp> toBindings() const;
    // Whether the desktop, or the gesture agent where the desktop leaves a binding to it,
    // carries out every binding (see DdeDesktop::route); absent when the bindings are unknown.
    std::optional<bool> worksOn(const DdeDesktop& desktop, bool keysCanBeSent) const;

    std::size_t hash(std::size_t seed) const;
    bool operator==(const BindingsSummary&) const = default;
};

} // namespace swipeloom_api
