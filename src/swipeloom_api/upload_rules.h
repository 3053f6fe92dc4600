#pragma once

#include "swipeloom_api/apis.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace swipeloom_api {

// What the market takes of an uploaded scheme's texts. Lengths are counted in Unicode
// characters (code points), as the market counts them; the editor stops the user at the same
// numbers.
struct SchemeLimits {
    static constexpr int maxNameLength = 100;
    static constexpr int maxDescriptionLength = 50000;
    // A binding's texts. Each is far above any real use (a command line of a screen of shell, a
    // shortcut of a dozen keys, a remark of a paragraph) and far below what would make a page of
    // the market heavy.
    // The command line a binding of type "commandline" runs.
    static constexpr int maxCommandLineLength = 4096;
    // The key names, joined with "+", of a binding of type "shortcut".
    static constexpr int maxShortcutLength = 256;
    // The remark of any binding.
    static constexpr int maxRemarkLength = 1000;
    // The one line that says what a scheme's next version changes.
    static constexpr int maxNoteLength = 200;

    static int characters(const QString& text);
    // The market's words for a name or a description out of bounds.
    static QString nameLengthMessage();
    static QString descriptionLengthMessage();
};

// Why the market refused an upload, as far as the client knows its reasons.
enum class UploadRefusal {
    none,              // stored, or the name is taken (its own answer)
    nameLength,        // 400 with the name-length message
    descriptionLength, // 400 with the description-length message
    ownedByOther,      // 409: the uuid belongs to another account
    hidden,            // 403: the operator hid the scheme; it may only be kept privately
    signedOut,         // 401: the token no longer counts
    tooLarge,          // 413: the body is larger than the market reads
    busy,              // 503: the market's database is busy for the moment
    accountFull,       // 422: the account holds as many schemes or bytes as the market keeps
    other,             // anything else: only the market's own words say why
};

// What an upload came to: its status and, when it was refused, why, with the market's own
// message (plain text, one line, at most maxMessageLength characters; empty when there was
// none).
struct UploadAnswer {
    static constexpr int maxMessageLength = 200;

    UploadRespStatus status = UploadRespStatus::error;
    UploadRefusal refusal = UploadRefusal::other;
    QString message;

    // From the answer's status code and body (absent status: no answer at all).
    static UploadAnswer of(std::optional<int> statusCode, const QByteArray& body);
    // The message of a market error body ("error: " and the message): the first line, decoded
    // as UTF-8 with control and format characters as spaces, without the white space at its
    // ends, cut to maxMessageLength characters (an ellipsis says it was cut).
    static QString messageOf(const QByteArray& body);
};

} // namespace swipeloom_api
