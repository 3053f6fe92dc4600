#pragma once

#include "models/scheme.h"

#include <QByteArray>

// Reading of the scheme and binding JSON forms. Text goes through simdjson, which reads a scheme
// file several times faster than a DOM parser; the rare number that simdjson cannot represent
// (a huge integer or exponent in a member that is otherwise ignored) falls back to nlohmann.
// Bindings read as part of a scheme get no id here (Scheme::drawBindingIds draws them when
// needed); a binding read on its own gets a fresh one.
class SchemeJsonReader {
public:
    static std::shared_ptr<Scheme> readScheme(const QByteArray& text);
    static std::shared_ptr<Scheme> readScheme(const OrderedJson& value);
    static GesturePropPtr readGesture(const QByteArray& text);
    // A binding object, or a JSON string holding a binding object's text (the form that an
    // element of a scheme's "gestures" may take).
    static GesturePropPtr readGesture(const OrderedJson& value);
};
