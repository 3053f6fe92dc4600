/*
 * Turns request bodies and texts into checked values, refusing bad bodies with a BadRequest whose
 * message says what is wrong. Logins and uploads go through readObject first. An upload then has
 * its binding names checked on the raw JSON, is parsed into a record, held to the limits, passed
 * to SchemeValidator, and written out again as the text to store. readHeld takes a separate,
 * faster path through simdjson. canonicalUuid and nonNegative do not throw: they answer with an
 * empty string or -1, and the caller decides.
 */
#include "market_requests.h"

#include "models/gesture_bindings_model.h"
#include "models/scheme.h"
#include "models/scheme_validator.h"
#include "swipeloom_api/models/bindings_summary.h"
#include "swipeloom_api/models/market_scheme.h"

#include <QStringList>
#include <string_view>

#include <simdjson.h>

using namespace Qt::StringLiterals;

namespace {

// Callers go straight on to use the value they have just checked, with no return after the call,
// so this must not come back.
[[noreturn]] void reject(const QString& message) {
    throw BadRequest(message.toStdString());
}

int characters(const QString& text) {
    return swipeloom_api::SchemeLimits::characters(text);
}

// A name member of a binding must be one the app knows: the app's reader would turn anything
// else into a default, and the market would hand out a binding nobody sent.
template <typename E>
void checkName(const nlohmann::ordered_json& binding, const char* member, std::size_t index) {
    const auto found = binding.find(member);
    if (found == binding.end() || !found->is_string()) {
        return; // absent, null or of another type: the record reader judges those
    }
    const QString name = QString::fromStdString(found->get<std::string>());
    // Built from the enum itself, so a value added there is accepted here and listed in the
    // message without a change to this function.
    QStringList known;
    for (const E value : EnumNames::values<E>()) {
        known.append(EnumNames::of(value));
    }
    if (!known.contains(name)) {
        // Bindings are numbered from 1 in messages. The three texts go into a single arg call,
        // which replaces all places at once, so a "%3" inside the sent name is not taken for a
        // placeholder; the name is cut to 100 characters.
        reject(u"binding %1: \"%2\" must be %3, not \"%4\""_s.arg(index + 1).arg(
            QString::fromLatin1(member), known.join(u", "_s), name.left(100)));
    }
}

// Runs on the JSON as sent, before Scheme::parse, while an unknown name can still be seen. A
// missing or misshapen "gestures" is passed over here and left to that parse.
void checkBindingNames(const nlohmann::ordered_json& body) {
    const auto gestures = body.find("gestures");
    if (gestures == body.end() || !gestures->is_array()) {
        return;
    }
    for (std::size_t i = 0; i < gestures->size(); ++i) {
        // A copy, because a binding sent as text is replaced by its parsed form below.
        nlohmann::ordered_json binding = (*gestures)[i];
        if (binding.is_string()) {
            // A binding may come as the JSON text of one.
            binding = nlohmann::ordered_json::parse(binding.get<std::string>(), nullptr, false);
        }
        // Text that is not valid JSON parses to a discarded value, which is no object either, so
        // it is skipped here without an exception.
        if (!binding.is_object()) {
            continue;
        }
        checkName<Gesture>(binding, "gesture", i);
        checkName<GestureDirection>(binding, "direction", i);
        checkName<GestureType>(binding, "type", i);
    }
}

// C0 controls (ESC among them), DEL and C1 controls: a terminal that shows the text may take
// them for commands.
bool isControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The first control character of the text that allowed does not hold, or 0.
char32_t firstControl(const QString& text, std::u32string_view allowed = {}) {
    for (const char32_t c : text.toUcs4()) {
        if (isControl(c) && allowed.find(c) == std::u32string_view::npos) {
            return c;
        }
    }
    // U+0000 could not be told from "none found" by this result; it does not get this far, because
    // readObject refuses body texts that hold it.
    return 0;
}

// The message speaks of tabs and line breaks whenever allowed is not empty, so a caller allowing
// other characters would need another wording.
void refuseControls(const QString& text, const char* member, std::u32string_view allowed = {}) {
    if (const char32_t c = firstControl(text, allowed)) {
        // Pads to four digits: ESC, 0x1B, becomes "1b", then "1B", then "001B", shown as U+001B.
        const QString codePoint =
            QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, u'0');
        reject(u"\"%1\" must not contain control characters%2 (it holds U+%3)"_s.arg(
            QLatin1String(member),
            allowed.empty() ? QString() : u" other than tabs and line breaks"_s, codePoint));
    }
}

// The command and remark of each binding: a built-in command is one the desktop has (the app
// would show any other name as the first of them, and the desktop would receive it as sent),
// and no text is longer than the market keeps.
void checkBindingTexts(const swipeloom_api::Scheme& record) {
    // An absent text is not too long, so optional members need no test of their own.
    const auto tooLong = [](const std::optional<QString>& text, int limit) {
        return text && characters(*text) > limit;
    };
    const auto& bindings = record.gestures();
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const GestureProp& binding = *bindings[i];
        const int number = static_cast<int>(i) + 1;
        if (binding.type == GestureType::built_in && binding.command &&
            !GestureBindingsModel::builtInCommands().contains(*binding.command)) {
            reject(u"binding %1: a built-in \"command\" must be one of %2, not \"%3\""_s.arg(number)
                       .arg(GestureBindingsModel::builtInCommands().join(u", "_s),
                            binding.command->left(100)));
        }
        // The length limit depends on the type, since one member holds both command lines and
        // shortcuts. Built-in commands need none: the list above bounds them.
        if (binding.type == GestureType::commandline &&
            tooLong(binding.command, swipeloom_api::SchemeLimits::maxCommandLineLength)) {
            reject(u"binding %1: a command line must have at most %2 characters"_s.arg(number).arg(
                swipeloom_api::SchemeLimits::maxCommandLineLength));
        }
        if (binding.type == GestureType::shortcut &&
            tooLong(binding.command, swipeloom_api::SchemeLimits::maxShortcutLength)) {
            reject(u"binding %1: a shortcut must have at most %2 characters"_s.arg(number).arg(
                swipeloom_api::SchemeLimits::maxShortcutLength));
        }
        if (tooLong(binding.remark, swipeloom_api::SchemeLimits::maxRemarkLength)) {
            reject(u"binding %1: \"remark\" must have at most %2 characters"_s.arg(number).arg(
                swipeloom_api::SchemeLimits::maxRemarkLength));
        }
    }
}

} // namespace

nlohmann::ordered_json MarketRequests::readObject(const std::string& body) {
    using Json = nlohmann::ordered_json;
    // The parser calls this while it reads, so an exception from here ends the parse at once
    // instead of after the whole document has been built.
    const Json::parser_callback_t check = [](int depth, Json::parse_event_t event, Json& value) {
        if (depth > maxJsonDepth) {
            throw BadRequest("the JSON body is nested too deeply");
        }
        // Object keys arrive as their own event and are checked like values; arrays and objects
        // are covered through the events of their parts.
        if ((event == Json::parse_event_t::key || event == Json::parse_event_t::value) &&
            value.is_string() &&
            value.get_ref<const std::string&>().find('\0') != std::string::npos) {
            throw BadRequest("text in the body must not contain NUL characters");
        }
        return true;
    };
    Json json;
    try {
        json = Json::parse(body, check);
    } catch (const Json::exception& error) {
        // Catches the JSON library's own errors; the BadRequest thrown by the callback passes
        // through with its own message.
        throw BadRequest(std::string("the body is not valid JSON: ") + error.what());
    }
    // A bare list, number or string is valid JSON too, but the readers look up members by name.
    if (!json.is_object()) {
        throw BadRequest("the body must be a JSON object");
    }
    return json;
}

bool MarketRequests::isEmail(const QString& text) {
    if (text.isEmpty() || characters(text) > maxEmailLength) {
        return false;
    }
    const qsizetype at = text.indexOf(u'@');
    // Exactly one "@", neither first nor last. In "a@b" it is at 1 and the last index is 2, so it
    // passes; in "a@" both are 1, and it is refused. No dot is asked for in the domain.
    if (at <= 0 || at != text.lastIndexOf(u'@') || at == text.size() - 1) {
        return false;
    }
    // Besides blanks and invisible characters, this refuses the signs that separate or enclose
    // addresses in a mail header.
    for (const QChar c : text) {
        if (c.unicode() < 0x21 || c.unicode() == 0x7F || c.isSpace() ||
            c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
            c == u'<' || c == u'>' || c == u',' || c == u'"') {
            return false;
        }
    }
    return true;
}

// QString::toLower does not depend on the locale, so an address gives the same key whatever the
// server's language settings.
QString MarketRequests::foldedEmail(const QString& email) {
    return email.toLower();
}

MarketRequests::Login MarketRequests::readLogin(const std::string& body) {
    const nlohmann::ordered_json json = readObject(body);
    const auto email = json.find("email");
    const auto password = json.find("password");
    if (email == json.end() || !email->is_string()) {
        reject(u"\"email\" must be a string"_s);
    }
    if (password == json.end() || !password->is_string()) {
        reject(u"\"password\" must be a string"_s);
    }
    // The password is kept as UTF-8 bytes, and its limit below counts bytes: "é" takes two.
    Login login{QString::fromStdString(email->get<std::string>()),
                QByteArray::fromStdString(password->get<std::string>())};
    if (!isEmail(login.email)) {
        reject(u"\"email\" is not an e-mail address"_s);
    }
    // The address is checked as sent and folded afterwards, so callers receive the lower-case
    // form.
    login.email = foldedEmail(login.email);
    if (login.secret.isEmpty() || login.secret.size() > maxSecretLength) {
        reject(u"\"password\" must have 1 to %1 bytes"_s.arg(maxSecretLength));
    }
    return login;
}

QString MarketRequests::canonicalUuid(const QString& text) {
    // Tested before the conversion, which yields one byte per UTF-16 unit and so keeps the length
    // at 36.
    if (text.size() != 36) {
        return {};
    }
    // Any character beyond Latin-1 becomes "?", which no UUID holds.
    const QByteArray bytes = text.toLatin1();
    return canonicalUuid(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

QString MarketRequests::canonicalUuid(std::string_view text) {
    char lower[36];
    if (text.size() != sizeof lower) {
        return {};
    }
    for (std::size_t i = 0; i < sizeof lower; ++i) {
        const char c = text[i];
        // The groups have 8, 4, 4, 4 and 12 digits, which puts the dashes at 8, 13, 18 and 23.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex) {
            return {};
        }
        // Lower case gives a UUID one spelling, so that texts differing only in letter case
        // compare equal.
        lower[i] = (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    // The length is passed because the array has no terminating zero.
    return QString::fromLatin1(lower, sizeof lower);
}

qint64 MarketRequests::nonNegative(const std::string& text) {
    // Eighteen digits reach at most 999999999999999999, below the qint64 maximum of
    // 9223372036854775807, so the loop cannot overflow. Signs and blanks fail the digit test, and
    // -1 cannot be a real result; "042" gives 42.
    if (text.empty() || text.size() > 18) {
        return -1;
    }
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

SchemeUpload MarketRequests::readUpload(const std::string& body) {
    const nlohmann::ordered_json json = readObject(body);
    checkBindingNames(json);
    std::optional<swipeloom_api::Scheme> record;
    try {
        record = swipeloom_api::Scheme::parse(json);
    } catch (const BadRequest&) {
        // Has to stand before the general handler, so that a BadRequest leaves unchanged instead
        // of being wrapped again.
        throw;
    } catch (const std::exception& error) {
        reject(QString::fromUtf8(error.what()));
    }
    SchemeUpload upload;
    upload.uuid = canonicalUuid(record->uuid());
    if (upload.uuid.isEmpty()) {
        reject(u"\"uuid\" must be a UUID in its 36-character text form"_s);
    }
    upload.name = record->name();
    if (characters(upload.name) < 1 || characters(upload.name) > maxNameLength) {
        // The app knows this message and says it in the user's language.
        reject(swipeloom_api::SchemeLimits::nameLengthMessage());
    }
    refuseControls(upload.name, "name");
    // An empty text, not a null one: null would be stored as SQL NULL.
    upload.description = record->description().value_or(QStringLiteral(""));
    if (characters(upload.description) > maxDescriptionLength) {
        reject(swipeloom_api::SchemeLimits::descriptionLengthMessage());
    }
    // Markdown needs its line breaks and may indent with tabs; nothing else of the sort.
    refuseControls(upload.description, "description", U"\t\n\r");
    upload.shared = record->shared();
    checkBindingTexts(*record);
    // Read from the JSON, not from the record. Absent or null leaves the note as SchemeUpload
    // starts it.
    if (const auto note = json.find("note"); note != json.end() && !note->is_null()) {
        if (!note->is_string()) {
            reject(u"\"note\" must be a text"_s);
        }
        // Trimmed before the checks: "fixed\n" is accepted as "fixed", while "a\nb" is refused for
        // its line break.
        upload.note = QString::fromStdString(note->get<std::string>()).trimmed();
        if (characters(upload.note) > maxNoteLength) {
            reject(u"\"note\" must have at most %1 characters"_s.arg(maxNoteLength));
        }
        // One line: it is shown in lists.
        refuseControls(upload.note, "note");
    }

    // SchemeValidator works on the app's Scheme type, so the upload is copied into one. The same
    // loop writes the bindings out again, which gives the stored text one form whether a binding
    // came as an object or as text.
    Scheme local;
    local.id = upload.uuid;
    local.name = upload.name;
    local.gestures = std::make_shared<GesturePropList>();
    nlohmann::ordered_json gestures = nlohmann::ordered_json::array();
    for (const auto& prop : record->gestures()) {
        local.gestures->push_back(std::make_shared<GestureProp>(*prop));
        gestures.push_back(prop->toJson());
    }
    const std::vector<SchemeValidator::Problem> problems = SchemeValidator::problemsOf(local);
    // All problems are reported in one message, so the sender can correct them together.
    if (!problems.empty()) {
        QStringList messages;
        for (const SchemeValidator::Problem& problem : problems) {
            messages.append(problem.message);
        }
        reject(messages.join(u"; "_s));
    }
    upload.gestures = QString::fromStdString(gestures.dump());
    // Computed from the very text that is stored, so that the listing and the bindings agree.
    upload.listing = swipeloom_api::BindingsSummary::ofGesturesText(upload.gestures).toText();
    return upload;
}

std::vector<swipeloom_api::HeldScheme> MarketRequests::readHeld(const std::string& body) {
    // A client holding hundreds of schemes asks this often: the body is read with simdjson, not
    // made into a document of its own first.
    static thread_local simdjson::dom::parser parser;
    // Elements point into the parser's memory, which the next parse on this thread reuses; what is
    // returned must therefore be copied out, as canonicalUuid does.
    simdjson::dom::element root;
    if (parser.parse(body.data(), body.size()).get(root) != simdjson::SUCCESS) {
        reject(u"the body is not valid JSON"_s);
    }
    simdjson::dom::array list;
    if (!root.is_object() || root["schemes"].get_array().get(list) != simdjson::SUCCESS) {
        reject(u"the body must be {\"schemes\": [{\"uuid\", \"version\"}, ...]}"_s);
    }
    constexpr int limit = swipeloom_api::SchemeUpdatesRequest::maxHeldPerCheck;
    // Checked before memory is reserved, so the limit bounds the allocation as well.
    if (list.size() > static_cast<std::size_t>(limit)) {
        reject(u"at most %1 schemes per request: ask for the others in another"_s.arg(limit));
    }
    std::vector<swipeloom_api::HeldScheme> held;
    held.reserve(list.size());
    for (const simdjson::dom::element element : list) {
        std::string_view uuid;
        int64_t version = -1;
        // Each accepted element adds one entry to held, so held.size() + 1 is the position of the
        // element at hand: with two accepted, the message names element 3.
        const auto bad = [&held](const char* what) {
            reject(u"element %1 of \"schemes\": %2"_s.arg(held.size() + 1)
                       .arg(QString::fromLatin1(what)));
        };
        if (!element.is_object() || element["uuid"].get_string().get(uuid) != simdjson::SUCCESS) {
            bad("must be {\"uuid\": text, \"version\": a whole number}");
        }
        simdjson::dom::element number;
        // 1.0 is refused because it is read as a floating-point number, and so is a number too
        // large for int64_t.
        if (element["version"].get(number) != simdjson::SUCCESS || !number.is_int64() ||
            number.get_int64().get(version) != simdjson::SUCCESS || version < 0) {
            bad("\"version\" must be a whole number from 0");
        }
        QString id = canonicalUuid(uuid);
        if (id.isEmpty()) {
            bad("\"uuid\" must be a UUID");
        }
        held.push_back({std::move(id), version});
    }
    return held;
}

qint64 MarketRequests::commandLinesOf(const QString& gestures) {
    using Json = nlohmann::ordered_json;
    // Parsing without exceptions: text that is no JSON, or no list, counts as 0 instead of failing
    // the caller.
    const Json list = Json::parse(gestures.toStdString(), nullptr, false);
    if (!list.is_array()) {
        return 0;
    }
    qint64 count = 0;
    for (const Json& element : list) {
        const Json binding =
            element.is_string() ? Json::parse(element.get<std::string>(), nullptr, false) : element;
        const auto type = binding.is_object() ? binding.find("type") : binding.end();
        // Compares as JSON, so a "type" that is not a string does not match. A list with one
        // command line as an object, one as JSON text and the number 3 gives 2.
        if (binding.is_object() && type != binding.end() && *type == "commandline") {
            ++count;
        }
    }
    return count;
}
