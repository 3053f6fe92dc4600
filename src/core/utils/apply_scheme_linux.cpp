/*
 * Turns a scheme into the gesture daemon's JSON file and records it as the applied one. apply() is
 * the interactive way in: it calls writeAndMark() and turns the returned Outcome into toasts,
 * output and the question about logging out. writeAndMark() shows nothing itself; it checks the
 * shortcuts, then writes or deletes the file, then saves the scheme's id, and a failed step keeps
 * the later ones from running.
 */
#include "utils/apply_scheme_linux.h"

#include "extensions/sout_extension.h"
#include "models/configs.h"
#include "utils/file_io.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/paths.h"

#include <QFileInfo>
#include <QProcess>
#include <stdexcept>

using namespace Qt::StringLiterals;

QString SchemeApplyUtil::daemonTypeName(GestureType type) {
    // The daemon knows built-in actions as "built-in"; the scheme files' own name stays
    // "built_in", which stored files and the market rely on.
    return type == GestureType::built_in ? u"built-in"_s : EnumNames::of(type);
}

// Each binding becomes an object with two parts: "Event" holds Name, Direction and Fingers, and
// "Action" holds Type and Action. A missing field is written as null rather than left out, so the
// elements share the same keys. An empty list gives "[]".
QByteArray SchemeApplyUtil::transGesturePropsToConfig(const GesturePropList& gestures) {
    OrderedJson config = OrderedJson::array();
    for (const GesturePropPtr& prop : gestures) {
        OrderedJson event = OrderedJson::object();
        event["Name"] = prop->gesture ? OrderedJson(EnumNames::of(*prop->gesture).toStdString())
                                      : OrderedJson(nullptr);
        event["Direction"] = prop->direction
                                 ? OrderedJson(EnumNames::of(*prop->direction).toStdString())
                                 : OrderedJson(nullptr);
        event["Fingers"] = prop->fingers ? OrderedJson(*prop->fingers) : OrderedJson(nullptr);
        OrderedJson action = OrderedJson::object();
        action["Type"] = prop->type ? OrderedJson(daemonTypeName(*prop->type).toStdString())
                                    : OrderedJson(nullptr);
        action["Action"] =
            prop->command ? OrderedJson(prop->command->toStdString()) : OrderedJson(nullptr);
        OrderedJson element = OrderedJson::object();
        element["Event"] = std::move(event);
        element["Action"] = std::move(action);
        config.push_back(std::move(element));
    }
    // Indents by four spaces and keeps non-ASCII characters as they are. With the replace handler,
    // invalid UTF-8 in a command becomes the replacement character; the default handler would
    // throw.
    const std::string text = config.dump(4, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString SchemeApplyUtil::writeConfig(const Scheme& scheme) {
    const QString path = Paths::gestureConfigFile();
    // Stands before the branch so that leftovers also go when the system default scheme deletes
    // the file.
    FileIo::removeInterruptedWriteLeftovers(path);
    if (scheme.isSystemDefault()) {
        // exists() follows a link, so a link with a lost target is noticed through isSymLink()
        // alone. remove() deletes the link and not its target, while a link to a folder counts as
        // a folder and is refused. When nothing is at the path, there is nothing to do.
        const QFileInfo info(path);
        // Only a file is ours to delete; anything else in its place is an error.
        if (info.exists() || info.isSymLink()) {
            QFile file(path);
            if (info.isDir() || !file.remove()) {
                throw std::runtime_error((u"Cannot delete "_s + path + u": "_s +
                                          (info.isDir() ? u"it is a folder"_s : file.errorString()))
                                             .toStdString());
            }
        }
        return path;
    }
    // Stands in for an absent list, so such a scheme is written like one with an empty list.
    const GesturePropList none;
    FileIo::writeAtomically(
        path, transGesturePropsToConfig(scheme.gestures ? *scheme.gestures : none), true);
    return path;
}

SchemeApplyUtil::Outcome SchemeApplyUtil::writeAndMark(const Scheme& scheme,
                                                       ConfigsProvider& configs) {
    Outcome outcome;
    // Asks for one kind of problem, so duplicate or impossible combinations do not stop a scheme
    // from being written.
    outcome.unsafe = SchemeValidator::problemsOf(scheme, {SchemeValidator::Kind::unsafeShortcut});
    if (!outcome.unsafe.empty()) {
        outcome.status = Outcome::Status::unsafeShortcut;
        return outcome;
    }
    try {
        outcome.path = writeConfig(scheme);
    } catch (const std::exception& e) {
        // Leaves before the mark is set, and the exception's text becomes the detail shown to the
        // user.
        outcome.status = Outcome::Status::fileFailed;
        outcome.detail = QString::fromUtf8(e.what());
        return outcome;
    }
    // The new file is already in place and is not rolled back when saving the id fails; path stays
    // set for the caller.
    if (!configs.setProps({.appliedSchemeId = scheme.id})) {
        outcome.status = Outcome::Status::markFailed;
        outcome.detail = u"Cannot save the preferences in "_s + Paths::preferencesFile();
    }
    return outcome;
}

// Gesture and direction labels are looked up under keys such as "gesture_editor.gestures.swipe". A
// missing field shows as "?", and a missing command leaves nothing after the colon.
QString SchemeApplyUtil::describeForUser(const GestureProp& prop) {
    const auto label = [](const QString& group, const QString& name) {
        return Localization::text(u"gesture_editor."_s + group + u'.' + name);
    };
    return (prop.fingers ? QString::number(*prop.fingers) : u"?"_s) + u" × "_s +
           (prop.gesture ? label(u"gestures"_s, EnumNames::of(*prop.gesture)) : u"?"_s) + u' ' +
           (prop.direction ? label(u"directions"_s, EnumNames::of(*prop.direction)) : u"?"_s) +
           u": "_s + prop.command.value_or(QString());
}

void SchemeApplyUtil::apply(const Scheme& scheme, ConfigsProvider& configs, QObject* context) {
    const Outcome outcome = writeAndMark(scheme, configs);
    switch (outcome.status) {
    case Outcome::Status::unsafeShortcut: {
        QStringList bindings;
        for (const SchemeValidator::Problem& problem : outcome.unsafe) {
            // The index was counted over this same scheme, and problemsOf() reports nothing for an
            // absent list, so both the list and the position exist.
            bindings << describeForUser(
                *scheme.gestures->at(static_cast<std::size_t>(problem.bindingIndex)));
        }
        Notificator::error(context,
                           Localization::text(u"info.apply_failed.unsafe_shortcut.title"_s),
                           Localization::text(u"info.apply_failed.unsafe_shortcut.description"_s,
                                              {{u"binding"_s, bindings.join(u"; "_s)}}));
        return;
    }
    case Outcome::Status::fileFailed:
        SoutExtension::sout(outcome.detail);
        Notificator::error(context, Localization::text(u"info.apply_failed.file"_s),
                           outcome.detail);
        return;
    case Outcome::Status::markFailed:
        // The desktop has the new gestures; that the choice is not remembered must be said.
        SoutExtension::sout(outcome.detail);
        Notificator::error(context, Localization::text(u"info.apply_failed.mark"_s),
                           outcome.detail);
        // Goes on below the switch: the file was written, so its path is output and the question
        // about logging out still follows.
        break;
    case Outcome::Status::applied:
        break;
    }
    SoutExtension::sout(outcome.path);
    // The system default scheme ends here, without a question.
    if (scheme.isSystemDefault()) {
        return;
    }
    // The callback captures nothing, so it does not depend on the scheme or the configs, which may
    // be gone when the answer comes.
    Notificator::showConfirm(
        Localization::text(u"info.apply_scheme.success"_s),
        Localization::text(u"info.apply_scheme.description"_s),
        [](AlertButton button) {
            if (button == AlertButton::positive) {
                requestLogout();
            }
        },
        Localization::text(u"info.apply_scheme.logout_immediately"_s),
        Localization::text(u"str.cancel"_s));
}

// The order is the one dbus-send expects: options first, then the object path, then the interface
// with its method.
const QStringList& SchemeApplyUtil::logoutArguments() {
    static const QStringList arguments{
        u"--type=method_call"_s, u"--dest=com.deepin.SessionManager"_s,
        u"/com/deepin/SessionManager"_s, u"com.deepin.SessionManager.RequestLogout"_s};
    return arguments;
}

void SchemeApplyUtil::requestLogout() {
    // Runs as a process of its own, so it does not end with this program when the session closes.
    QProcess::startDetached(u"dbus-send"_s, logoutArguments());
}
