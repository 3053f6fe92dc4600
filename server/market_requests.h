#pragma once

#include "market_store.h"
#include "swipeloom_api/upload_rules.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

// A request that cannot be served as sent: answered 400 with the message.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reading and checking what clients send.
class MarketRequests {
public:
    // The app's editor stops the user at the same numbers.
    static constexpr int maxNameLength = swipeloom_api::SchemeLimits::maxNameLength;
    static constexpr int maxDescriptionLength = swipeloom_api::SchemeLimits::maxDescriptionLength;
    static constexpr int maxEmailLength = 254;
    static constexpr int maxSecretLength = 1024;
    static constexpr int maxJsonDepth = 32;
    static constexpr int maxNoteLength = swipeloom_api::SchemeLimits::maxNoteLength;

    // A JSON object body: well-formed UTF-8 JSON, nested at most maxJsonDepth deep, without
    // NUL characters in any text (PostgreSQL cannot store them). Throws BadRequest.
    static nlohmann::ordered_json readObject(const std::string& body);

    struct Login {
        QString email;
        QByteArray secret;
    };
    // {"email": text, "password": text}; the address comes back folded. Throws BadRequest.
    static Login readLogin(const std::string& body);
    // One "@" with text on both sides, no white space or control characters, at most 254
    // characters: the address goes into a mail header.
    static bool isEmail(const QString& text);
    // The address in lower case, its local part too (as every mail provider users meet treats
    // it): one account per address whatever its letter case.
    static QString foldedEmail(const QString& email);

    // The upload body: the market Scheme record, its bindings read by the core's rules, then
    // the scheme checks (impossible or repeated combinations, too many bindings, shortcuts that
    // cannot be sent safely) and the size limits. Throws BadRequest.
    // An optional "note" (one line of at most maxNoteLength characters, white space at its ends
    // dropped) says what the version changes.
    static SchemeUpload readUpload(const std::string& body);
    // The body of an update check: {"schemes": [{"uuid": text, "version": whole number}, ...]}
    // with at most SchemeUpdatesRequest::maxHeldPerCheck elements. Throws BadRequest.
    static std::vector<swipeloom_api::HeldScheme> readHeld(const std::string& body);
    // How many bindings of a stored gesture list (the JSON text of an upload's bindings,
    // objects or texts holding one) run a command line; 0 for text that is not such a list.
    static qint64 commandLinesOf(const QString& gestures);

    // RFC 4122 text (8-4-4-4-12 hex digits), in lower case; empty when the text is none.
    static QString canonicalUuid(const QString& text);
    // The same of UTF-8 bytes.
    static QString canonicalUuid(std::string_view text);
    // Decimal digits only, at most 18 of them; -1 otherwise.
    static qint64 nonNegative(const std::string& text);
};
