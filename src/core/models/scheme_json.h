#pragma once

#include "models/scheme.h"

#include <QByteArray>

// Reading of the scheme and binding JSON forms. Text goes through simdjson, which reads a scheme
// file several times faster than a DOM parser; the rare number that simdjson cannot represent
// (a huge integer or exponent in a member that is otherwise ignored) falls back to nlohmann.
class SchemeJsonReader {
public:
    static std::shared_ptr<Scheme> readScheme(const QByteArray& text);
    static std::shared_ptr<Scheme> readScheme(const OrderedJson& value);
    static GesturePropPtr readGesture(const QByteArray& text);
    static GesturePropPtr readGesture(const OrderedJson& value);
};
