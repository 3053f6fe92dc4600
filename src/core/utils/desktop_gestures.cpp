/*
 * Turns the desktop's gesture file into a scheme. Control runs from locating the file, through
 * checks on its kind and size, to the parser, which walks the JSON array once and builds one
 * binding for each usable entry. Problems with the file as a whole throw, whereas a problem with a
 * single entry only adds a line to the skipped list and the walk goes on. The order of the checks
 * within an entry matters, since later steps read values that earlier ones have established.
 */
#include "utils/desktop_gestures.h"

#include "models/local_schemes.h"
#include "models/scheme_tree.h"
#include "utils/paths.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <set>
#include <stdexcept>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

// A missing member and one of another JSON type both come back as absent, so callers need only one
// check and get() is not reached with a type it would throw on.
std::optional<QString> textOf(const OrderedJson& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) {
        return std::nullopt;
    }
    return QString::fromStdString(found->get<std::string>());
}

// Accepts whole numbers from 0 to 100 only: 3 is returned, while 3.0, "3", -1 and 101 are absent.
// The range is tested on the wide type, before the cast to int could cut a large number down to a
// plausible one.
std::optional<int> integerOf(const OrderedJson& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) {
        return std::nullopt;
    }
    const auto value = found->get<long long>();
    if (value < 0 || value > 100) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// The daemon's action types; both spellings of built-in actions are in use.
std::optional<GestureType> typeOf(const QString& name) {
    if (name == u"built-in"_s || name == u"built_in"_s) {
        return GestureType::built_in;
    }
    if (name == u"commandline"_s) {
        return GestureType::commandline;
    }
    if (name == u"shortcut"_s) {
        return GestureType::shortcut;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> DesktopGestures::currentFile() {
    const QString user = Paths::gestureConfigFile();
    if (QFileInfo::exists(user)) {
        return user;
    }
    const QString system =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, u"dde-daemon/gesture.json"_s);
    if (!system.isEmpty()) {
        return system;
    }
    return std::nullopt;
}

DesktopGestures::Import DesktopGestures::read() {
    const std::optional<QString> path = currentFile();
    if (!path) {
        fail(u"The desktop has no gesture file: neither "_s + Paths::gestureConfigFile() +
             u" nor dde-daemon/gesture.json in the XDG data directories"_s);
    }
    const QFileInfo info(*path);
    // isFile() follows symbolic links, so a link to a regular file is accepted while a directory
    // is refused.
    if (!info.isFile()) {
        fail(*path + u": is not a regular file"_s);
    }
    if (info.size() > LocalSchemes::maxFileSize) {
        fail(*path + u": is too large for a gesture file"_s);
    }
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        fail(*path + u": "_s + file.errorString());
    }
    // The read has its own bound because the file may grow after its size was checked; at most one
    // byte beyond the limit is taken into memory.
    return parse(file.read(LocalSchemes::maxFileSize + 1), *path);
}

DesktopGestures::Import DesktopGestures::parse(const QByteArray& text, const QString& source) {
    OrderedJson document;
    try {
        document = OrderedJson::parse(text.constData(), text.constData() + text.size());
    } catch (const OrderedJson::exception& e) {
        fail(source + u": not JSON: "_s + QString::fromUtf8(e.what()));
    }
    if (!document.is_array()) {
        fail(source + u": not a list of gestures"_s);
    }
    Import result;
    result.source = source;
    result.scheme = Scheme::create();
    result.scheme->name.reset();
    const SchemeTree tree;
    std::set<std::tuple<int, int, int>> taken;
    int position = 0;
    for (const OrderedJson& element : document) {
        // Counted before any check, so the number in a message is the entry's place in the file,
        // starting at 1 and including entries that were skipped.
        ++position;
        const auto skip = [&result, position](const QString& why) {
            result.skipped << u"Skipped entry "_s + QString::number(position) + u": "_s + why;
        };
        if (!element.is_object()) {
            skip(u"not an object"_s);
            continue;
        }
        // Newer files nest the gesture in "Event"; older ones have its members beside "Action".
        const auto eventMember = element.find("Event");
        // An "Event" that is not an object is treated like a missing one, and the entry is then
        // read as the flat layout. Both branches are existing objects, so the reference binds
        // without copying.
        const OrderedJson& event =
            eventMember != element.end() && eventMember->is_object() ? *eventMember : element;
        const auto actionMember = element.find("Action");
        if (actionMember == element.end() || !actionMember->is_object()) {
            skip(u"it has no action"_s);
            continue;
        }
        const OrderedJson& action = *actionMember;
        const std::optional<QString> name = textOf(event, "Name");
        const std::optional<Gesture> gesture =
            name ? EnumByName::findByName<Gesture>(*name) : std::nullopt;
        if (!gesture) {
            skip(u"the gesture \""_s + name.value_or(u"?"_s) + u"\" is not one a scheme holds"_s);
            continue;
        }
        const std::optional<QString> directionName = textOf(event, "Direction");
        const GestureDirection direction = EnumByName::getGestureDirectionByName(directionName);
        const std::optional<int> fingers = integerOf(event, "Fingers");
        // Everything below reads *fingers without testing it, so it relies on the tree having no
        // leaf for an absent finger count.
        if (!tree.leaf(fingers, gesture, direction)) {
            skip(u"no scheme holds "_s + (fingers ? QString::number(*fingers) : u"?"_s) +
                 u" fingers "_s + *name + u' ' + directionName.value_or(u"none"_s));
            continue;
        }
        const std::optional<QString> typeName = textOf(action, "Type");
        const std::optional<GestureType> type = typeName ? typeOf(*typeName) : std::nullopt;
        if (!type) {
            skip(u"the action type \""_s + typeName.value_or(u"?"_s) + u"\" is unknown"_s);
            continue;
        }
        const auto key =
            std::make_tuple(*fingers, static_cast<int>(*gesture), static_cast<int>(direction));
        // The key is claimed only after all other checks have passed. If the first of two entries
        // for the same gesture has an unknown action type, it is skipped without blocking the
        // second; if both are usable, the first wins.
        if (!taken.insert(key).second) {
            skip(u"an earlier entry has the same gesture"_s);
            continue;
        }
        auto prop = std::make_shared<GestureProp>();
        prop->gesture = gesture;
        prop->direction = direction;
        prop->fingers = fingers;
        prop->type = type;
        // The command may stay absent: an action without a text in "Action" is still imported.
        prop->command = textOf(action, "Action");
        result.scheme->gestures->push_back(std::move(prop));
    }
    Scheme::sortGestures(*result.scheme->gestures);
    return result;
}

QString DesktopGestures::freeName(const QString& name, const QStringList& taken) {
    QString candidate = name;
    // Each candidate is built from the original name, so suffixes do not pile up: with "A" and "A
    // (2)" taken, the result is "A (3)". The loop ends because the list of taken names is finite.
    for (int number = 2; taken.contains(candidate); ++number) {
        candidate = name + u" ("_s + QString::number(number) + u')';
    }
    return candidate;
}
