/*
 * Puts a scheme into force on the desktop, either as the gesture file or through the desktop's
 * gesture service together with a plan for the agent, and tells the user how it went. apply turns
 * down schemes with problems, finds out which kind of desktop it is on and takes one of the two
 * ways. The steps that change things return an Outcome, and separate report methods turn it into
 * notices. The preferences name the scheme as applied only after the desktop's side has been
 * written, so an earlier failure leaves the old mark in place.
 */
#include "utils/apply_scheme_linux.h"

#include "utils/gesture_event_source.h"

#include "extensions/sout_extension.h"
#include "models/agent_plan.h"
#include "models/configs.h"
#include "utils/agent_client.h"
#include "utils/file_io.h"
#include "utils/gesture_service.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// A failure with the system's reason: printed, and shown under the title.
void reportFailure(QObject* context, const QString& titleKey, const QString& detail) {
    SoutExtension::sout(detail);
    Notificator::error(context, Localization::text(titleKey), detail);
}

// On the gesture file's desktop the daemon does everything a scheme binds: a plan with bindings
// left from a desktop with a gesture service would make those gestures act twice. Throws
// std::runtime_error.
void emptyAgentPlan() {
    const QString path = AgentPlan::path();
    if (!QFileInfo::exists(path)) {
        return;
    }
    try {
        // A missing or already empty plan is left alone, so the file is written only when there is
        // something to take out of it.
        if (AgentPlan::read(path).bindings.empty()) {
            return;
        }
    } catch (const AgentPlanError&) {
        // Whatever it holds, an empty plan replaces it.
    }
    // A failure to write is not caught here: it reaches writeAndMark, which then gives up before
    // touching the gesture file.
    AgentPlan().write(path);
}

// Puts the service's gestures back as they were before `plan` was carried out.
GestureService::Result putBack(const GestureService& service, const DdeDesktop& before,
                               const ServicePlan& plan) {
    // Builds the reverse plan. `after` is the desktop as the carried-out plan left it, and `back`
    // asks for the old action of each slot the plan touched. If a slot went from action A to B,
    // `after` holds B there and `back` has the target "slot with B, set to A".
    DdeDesktop after = before;
    ServicePlan back;
    for (const ServicePlan::Target& target : plan.targets) {
        DesktopSlot now = target.slot;
        now.action = target.action;
        for (DesktopSlot& slot : after.slots) {
            // Finger count, gesture and direction together identify a slot; the action is what
            // differs between the two states.
            if (slot.fingers == now.fingers && slot.gesture == now.gesture &&
                slot.direction == now.direction) {
                slot.action = now.action;
            }
        }
        // target.slot was taken before the plan ran, so its action is the one to return to.
        back.targets.push_back({now, target.slot.action});
    }
    return service.apply(after, back);
}

} // namespace

QString SchemeApplyUtil::daemonTypeName(GestureType type) {
    // The daemon knows built-in actions as "built-in"; the scheme files' own name stays
    // "built_in", which stored files and the market rely on.
    return type == GestureType::built_in ? u"built-in"_s : EnumNames::of(type);
}

// The list's order and the order of the keys are kept, and an absent field is written as null
// instead of being dropped. Three fingers swiping up for the shortcut Control_L+t becomes an Event
// with Name "swipe", Direction "up", Fingers 3, and an Action with Type "shortcut", Action
// "Control_L+t". appliedDigest hashes these very bytes, so changing the layout, even the indent,
// changes the digest of every scheme and no longer agrees with digests already stored.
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
    // Text beyond ASCII is written as it is, and invalid UTF-8 is replaced where dump would
    // otherwise throw.
    const std::string text = config.dump(4, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The system default is expressed by having no gesture file at all, so that scheme deletes the
// file where others write it. The path is returned in both cases.
QString SchemeApplyUtil::writeConfig(const Scheme& scheme) {
    const QString path = Paths::gestureConfigFile();
    FileIo::removeInterruptedWriteLeftovers(path);
    if (scheme.isSystemDefault()) {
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
    // A scheme without a gesture list is written as an empty JSON array, just like one whose list
    // is empty.
    const GesturePropList none;
    FileIo::writeAtomically(
        path, transGesturePropsToConfig(scheme.gestures ? *scheme.gestures : none), true);
    return path;
}

// Gives nothing when the scheme may be applied. Otherwise the Outcome carries all problems, with
// the unsafe shortcuts also gathered in `unsafe`.
std::optional<SchemeApplyUtil::Outcome> SchemeApplyUtil::refusalOf(const Scheme& scheme) {
    Outcome outcome;
    outcome.problems = SchemeValidator::problemsOf(scheme);
    if (outcome.problems.empty()) {
        return std::nullopt;
    }
    for (const SchemeValidator::Problem& problem : outcome.problems) {
        if (problem.kind == SchemeValidator::Kind::unsafeShortcut) {
            outcome.unsafe.push_back(problem);
        }
    }
    // The unsafe-shortcut status is kept for schemes with no other kind of problem. Two unsafe
    // shortcuts give unsafeShortcut; one of them beside a duplicate gives invalid, whose report
    // lists both kinds.
    outcome.status = outcome.unsafe.size() == outcome.problems.size()
                         ? Outcome::Status::unsafeShortcut
                         : Outcome::Status::invalid;
    return outcome;
}

QStringList
SchemeApplyUtil::problemLinesForUser(const Scheme& scheme,
                                     const std::vector<SchemeValidator::Problem>& problems) {
    using Kind = SchemeValidator::Kind;
    QStringList lines;
    for (const SchemeValidator::Problem& problem : problems) {
        // This problem is about the whole list, so its text takes the two numbers and no binding.
        if (problem.kind == Kind::tooManyBindings) {
            lines << Localization::text(
                u"info.apply_failed.invalid.too_many"_s,
                {{u"count"_s, QString::number(scheme.gestures ? scheme.gestures->size() : 0)},
                 {u"max"_s, QString::number(SchemeValidator::maxBindings)}});
            continue;
        }
        const QString key = problem.kind == Kind::impossibleCombination
                                ? u"info.apply_failed.invalid.impossible"_s
                            : problem.kind == Kind::duplicateCombination
                                ? u"info.apply_failed.invalid.duplicate"_s
                                : u"info.apply_failed.invalid.unsafe_shortcut"_s;
        // The index is a position in the list the problems were found in, so `scheme` must be that
        // same, unaltered scheme. The list itself is present, since a scheme without one has no
        // problems.
        lines << Localization::text(
            key, {{u"binding"_s, describeForUser(*scheme.gestures->at(
                                     static_cast<std::size_t>(problem.bindingIndex)))}});
    }
    return SchemeValidator::summarize(lines, [](qsizetype more) {
        return Localization::text(u"info.apply_failed.invalid.more"_s,
                                  {{u"count"_s, QString::number(more)}});
    });
}

// Covers the bindings as the gesture file would hold them and nothing else: renaming a scheme
// keeps its digest, while reordering differing bindings changes it. Applying to the service stores
// the same digest, though no gesture file is written there.
QString SchemeApplyUtil::appliedDigest(const Scheme& scheme) {
    const GesturePropList none;
    return QString::fromLatin1(
        QCryptographicHash::hash(
            transGesturePropsToConfig(scheme.gestures ? *scheme.gestures : none),
            QCryptographicHash::Sha256)
            .toHex());
}

SchemeApplyUtil::Outcome SchemeApplyUtil::writeAndMark(const Scheme& scheme,
                                                       ConfigsProvider& configs) {
    if (std::optional<Outcome> refused = refusalOf(scheme)) {
        return *refused;
    }
    Outcome outcome;
    try {
        // Comes before the gesture file: in the other order, a failure here would leave the new
        // file beside an old plan, and gestures would act twice.
        emptyAgentPlan();
        outcome.path = writeConfig(scheme);
    } catch (const std::exception& e) {
        outcome.status = Outcome::Status::fileFailed;
        outcome.detail = QString::fromUtf8(e.what());
        return outcome;
    }
    // Marked only once the file is in place. When saving fails the file stays written, which is
    // why this has a status apart from fileFailed.
    if (!configs.setProps(
            {.appliedSchemeId = scheme.id, .appliedSchemeDigest = appliedDigest(scheme)})) {
        outcome.status = Outcome::Status::markFailed;
        outcome.detail = u"Cannot save the preferences in "_s + Paths::preferencesFile();
    }
    return outcome;
}

// Carries out the plan the user agreed to, in a fixed order: service, agent plan, preferences,
// agent start. A failure of the agent plan takes the service's changes back; a failure to save the
// preferences does not, as the gestures already work by then.
SchemeApplyUtil::Outcome SchemeApplyUtil::applyToService(const Scheme& scheme,
                                                         ConfigsProvider& configs,
                                                         const GestureService& service,
                                                         const ServicePlan& agreed) {
    if (std::optional<Outcome> refused = refusalOf(scheme)) {
        return *refused;
    }
    Outcome outcome;
    outcome.path = GestureService::serviceName;
    DdeDesktop desktop;
    try {
        // Read afresh, because the desktop may have changed since the plan was shown.
        desktop = service.current();
    } catch (const std::runtime_error& e) {
        outcome.status = Outcome::Status::serviceFailed;
        outcome.detail = QString::fromUtf8(e.what());
        return outcome;
    }
    outcome.plan = ServicePlan::of(desktop, scheme);
    // The plan is worked out again from the fresh reading and must equal the agreed one. If the
    // user changed a gesture in the meantime so that the plans differ, this stops before anything
    // is written.
    if (outcome.plan != agreed) {
        outcome.status = Outcome::Status::desktopChanged;
        return outcome;
    }
    const GestureService::Result result = service.apply(desktop, outcome.plan);
    if (!result.applied) {
        outcome.status = Outcome::Status::serviceFailed;
        // `restored` tells the report whether the service's old gestures are back, which decides
        // the wording the user sees.
        outcome.restored = result.restored;
        outcome.detail = result.detail;
        if (!result.restored) {
            outcome.detail += u"; not put back: "_s + result.restoreDetail;
        }
        return outcome;
    }
    const AgentPlan agentPlan = outcome.plan.agentPlan();
    try {
        agentPlan.write(AgentPlan::path());
    } catch (const std::runtime_error& e) {
        outcome.status = Outcome::Status::agentPlanFailed;
        outcome.detail = QString::fromUtf8(e.what());
        // Without the agent's part only half of the scheme would be in force, so the service's
        // half is undone using the desktop as it was read before the change.
        const GestureService::Result back = putBack(service, desktop, outcome.plan);
        outcome.restored = back.applied;
        if (!back.applied) {
            outcome.detail += u"; not put back: "_s + back.detail;
            if (!back.restoreDetail.isEmpty()) {
                outcome.detail += u"; "_s + back.restoreDetail;
            }
        }
        return outcome;
    }
    // No return on failure: the gestures are set by now, so the agent is still started for its
    // bindings.
    if (!configs.setProps(
            {.appliedSchemeId = scheme.id, .appliedSchemeDigest = appliedDigest(scheme)})) {
        outcome.status = Outcome::Status::markFailed;
        outcome.detail = u"Cannot save the preferences in "_s + Paths::preferencesFile();
    }
    const AgentClient agent;
    // An agent is needed only when the plan gives it bindings, and one that already runs is not
    // asked to start. The pending call travels in the Outcome, so the caller decides whether to
    // wait for it.
    if (!agentPlan.bindings.empty() && !agent.running()) {
        outcome.agentStart = agent.start();
    }
    // The agent's bindings depend on gesture events from the system bus. This records that no
    // recogniser was found there, which the report adds as a note to the success notice.
    outcome.agentDeaf = !agentPlan.bindings.empty() &&
                        !SystemBusGestureEvents::recogniserPresent(QDBusConnection::systemBus());
    return outcome;
}

// Also gives nothing while the call is still pending, so the answer means success only after the
// call has finished.
std::optional<QString> SchemeApplyUtil::agentStartFailure(const QDBusPendingCall& start) {
    if (!start.isFinished() || !start.isError()) {
        return std::nullopt;
    }
    return start.error().name() + u": "_s + start.error().message();
}

// The part about changes is always there, with a text of its own when nothing changes; the other
// parts appear only when they have bindings to list.
QString SchemeApplyUtil::previewText(const ServicePlan& plan) {
    const QStringList changes = plan.changeLines();
    QStringList parts{changes.isEmpty()
                          ? Localization::text(u"info.apply_service.no_changes"_s)
                          : Localization::text(u"info.apply_service.changes"_s,
                                               {{u"changes"_s, changes.join(u'\n')}})};
    if (!plan.held.empty()) {
        parts << Localization::text(u"info.apply_service.held"_s,
                                    {{u"bindings"_s, plan.heldLines().join(u'\n')}});
    }
    if (!plan.agent.empty()) {
        parts << Localization::text(u"info.apply_service.agent"_s,
                                    {{u"bindings"_s, plan.agentLines().join(u'\n')}});
    }
    if (!plan.leftOut.empty()) {
        parts << Localization::text(u"info.apply_service.left_out"_s,
                                    {{u"bindings"_s, plan.leftOutLines().join(u'\n')}});
    }
    return parts.join(u"\n\n"_s);
}

QString SchemeApplyUtil::describeForUser(const GestureProp& prop) {
    return describeBindingForUser(prop);
}

void SchemeApplyUtil::apply(const Scheme& scheme, ConfigsProvider& configs, QObject* context) {
    // Refused before any question: the user is told what to fix, not asked to agree first.
    if (const std::optional<Outcome> refused = refusalOf(scheme)) {
        reportRefusal(scheme, *refused, context);
        return;
    }
    const GestureService service;
    DesktopGeneration generation = DesktopGeneration::gestureFile;
    try {
        // When the desktop's kind cannot be told, nothing is applied: guessing the gesture file
        // could leave the scheme where this desktop does not look.
        generation = service.detect();
    } catch (const std::runtime_error& e) {
        reportFailure(context, u"info.apply_failed.service_read"_s, QString::fromUtf8(e.what()));
        return;
    }
    if (generation == DesktopGeneration::gestureFile) {
        applyToFile(scheme, configs, context);
    } else {
        askAndApplyToService(scheme, configs, context, service, generation);
    }
}

void SchemeApplyUtil::askAndApplyToService(const Scheme& scheme, ConfigsProvider& configs,
                                           QObject* context, const GestureService& service,
                                           DesktopGeneration generation) {
    DdeDesktop desktop;
    try {
        desktop = service.read(generation);
    } catch (const std::runtime_error& e) {
        reportFailure(context, u"info.apply_failed.service_read"_s, QString::fromUtf8(e.what()));
        return;
    }
    // What the user agrees to is the scheme as it is now, whatever happens to it while the
    // question is open.
    auto copy = std::make_shared<Scheme>(scheme);
    // The list and each binding get objects of their own. They are held by shared pointers, so an
    // edit made while the question is open would otherwise reach the copy as well.
    if (scheme.gestures) {
        copy->gestures = std::make_shared<GesturePropList>();
        for (const GesturePropPtr& prop : *scheme.gestures) {
            auto binding = std::make_shared<GestureProp>();
            binding->copyFrom(*prop);
            copy->gestures->push_back(std::move(binding));
        }
    }
    // Made from the copy, and handed to applyToService later as the agreed plan, so what is
    // compared there is what the text showed.
    ServicePlan plan = ServicePlan::of(desktop, *copy);
    const QString text = previewText(plan);
    // The answer may come long after this method has returned, so the callback owns its scheme,
    // plan and service. The preferences and the context belong to others and are held by QPointer,
    // which turns null when they are destroyed.
    Notificator::showConfirm(
        Localization::text(u"info.apply_service.title"_s,
                           {{u"desktop"_s, DdeDesktop::displayName(generation)}}),
        text,
        [copy, plan = std::move(plan), service, configs = QPointer<ConfigsProvider>(&configs),
         context = QPointer<QObject>(context)](AlertButton button) {
            // Without the preferences there is nowhere to record the applied scheme, so nothing is
            // done. A vanished context is no obstacle: the scheme is still applied.
            if (button != AlertButton::positive || !configs) {
                return;
            }
            Guard::run("Applying a scheme to the desktop's gesture service", [&] {
                const Outcome outcome = applyToService(*copy, *configs, service, plan);
                // No start was asked for, so the result is final and can be reported at once.
                if (!outcome.agentStart) {
                    reportServiceOutcome(*copy, outcome, context.data());
                    return;
                }
                // The result is said once the agent answers (or not), without waiting here.
                auto* watcher = new QDBusPendingCallWatcher(
                    *outcome.agentStart, context ? context.data() : QCoreApplication::instance());
                // The watcher is a child of the context, or of the application when the context is
                // already gone. If its parent is destroyed before the bus answers, the watcher
                // goes too and this never runs.
                QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                                 [copy, outcome, context, watcher] {
                                     // Deferred, because the watcher is still emitting its signal
                                     // and is read again below for the error.
                                     watcher->deleteLater();
                                     Guard::run("Starting the gesture agent", [&] {
                                         reportServiceOutcome(*copy, outcome, context.data(),
                                                              agentStartFailure(*watcher));
                                     });
                                 });
            });
        },
        Localization::text(u"info.apply_service.apply"_s), Localization::text(u"str.cancel"_s));
}

// Words the result of applyToService. agentNote is the reason the agent could not be started, if
// there is one; for an applied scheme it becomes a note under the success title, since the
// service's part is in force all the same.
void SchemeApplyUtil::reportServiceOutcome(const Scheme& scheme, const Outcome& outcome,
                                           QObject* context,
                                           const std::optional<QString>& agentNote) {
    switch (outcome.status) {
    case Outcome::Status::applied: {
        QStringList notes;
        if (!outcome.plan.leftOut.empty()) {
            notes << Localization::text(
                u"info.apply_service.left_out_count"_s,
                {{u"count"_s, QString::number(outcome.plan.leftOut.size())}});
        }
        if (outcome.agentDeaf) {
            notes << Localization::text(u"info.apply_service.agent_deaf"_s,
                                        {{u"count"_s, QString::number(outcome.plan.agent.size())}});
        }
        if (agentNote) {
            SoutExtension::sout(*agentNote);
            notes << Localization::text(u"info.apply_service.agent_not_started"_s,
                                        {{u"detail"_s, *agentNote}});
        }
        // With no notes the description is left absent, so that the title stands alone.
        Notificator::success(context, Localization::text(u"info.apply_service.success"_s),
                             notes.isEmpty() ? std::nullopt
                                             : std::optional<QString>(notes.join(u'\n')));
        return;
    }
    case Outcome::Status::desktopChanged:
        Notificator::error(context, Localization::text(u"info.apply_failed.desktop_changed"_s));
        return;
    case Outcome::Status::serviceFailed:
    case Outcome::Status::agentPlanFailed: {
        const QString key = outcome.status == Outcome::Status::serviceFailed
                                ? u"info.apply_failed.service"_s
                                : u"info.apply_failed.agent_plan"_s;
        // Each of the two failures has a second text for when the old gestures could not be put
        // back: "info.apply_failed.service" becomes "info.apply_failed.service_not_restored". A
        // new failure status handled here needs both keys.
        reportFailure(context, outcome.restored ? key : key + u"_not_restored"_s, outcome.detail);
        return;
    }
    case Outcome::Status::markFailed:
        reportFailure(context, u"info.apply_failed.mark"_s, outcome.detail);
        return;
    case Outcome::Status::unsafeShortcut:
    case Outcome::Status::invalid:
        reportRefusal(scheme, outcome, context);
        return;
    // Belongs to the gesture file's way; applyToService does not set it.
    case Outcome::Status::fileFailed:
        break;
    }
}

// Looks bindings up by the positions in the Outcome, so it needs the scheme that refusalOf
// checked. When unsafe shortcuts are the only problems, all of them are named in one notice;
// otherwise the shortened list of problems is shown.
void SchemeApplyUtil::reportRefusal(const Scheme& scheme, const Outcome& outcome,
                                    QObject* context) {
    if (outcome.status == Outcome::Status::unsafeShortcut) {
        QStringList bindings;
        for (const SchemeValidator::Problem& problem : outcome.unsafe) {
            bindings << describeForUser(
                *scheme.gestures->at(static_cast<std::size_t>(problem.bindingIndex)));
        }
        Notificator::error(context,
                           Localization::text(u"info.apply_failed.unsafe_shortcut.title"_s),
                           Localization::text(u"info.apply_failed.unsafe_shortcut.description"_s,
                                              {{u"binding"_s, bindings.join(u"; "_s)}}));
        return;
    }
    Notificator::error(
        context, Localization::text(u"info.apply_failed.invalid.title"_s),
        Localization::text(
            u"info.apply_failed.invalid.description"_s,
            {{u"problems"_s, problemLinesForUser(scheme, outcome.problems).join(u'\n')}}));
}

void SchemeApplyUtil::applyToFile(const Scheme& scheme, ConfigsProvider& configs,
                                  QObject* context) {
    // Checks the scheme once more, although apply has done so already, hence the two refusal cases
    // below.
    const Outcome outcome = writeAndMark(scheme, configs);
    switch (outcome.status) {
    case Outcome::Status::unsafeShortcut:
    case Outcome::Status::invalid:
        reportRefusal(scheme, outcome, context);
        return;
    case Outcome::Status::fileFailed:
        reportFailure(context, u"info.apply_failed.file"_s, outcome.detail);
        return;
    case Outcome::Status::markFailed:
        // The desktop has the new gestures; that the choice is not remembered must be said.
        reportFailure(context, u"info.apply_failed.mark"_s, outcome.detail);
        // Goes on to the messages below instead of returning, because the file was written and the
        // session still has to be restarted for it.
        break;
    // Of these only applied can come from writeAndMark; the others belong to the gesture service
    // and are listed to keep the switch complete.
    case Outcome::Status::applied:
    case Outcome::Status::serviceFailed:
    case Outcome::Status::desktopChanged:
    case Outcome::Status::agentPlanFailed:
        break;
    }
    SoutExtension::sout(outcome.path);
    // Going back to the system default ends with a plain notice, without the question about
    // logging out.
    if (scheme.isSystemDefault()) {
        Notificator::success(context, Localization::text(u"feel.default_applied.title"_s),
                             Localization::text(u"feel.default_applied.description"_s));
        return;
    }
    // Enter keeps the session: logging out closes every program the user has open.
    Notificator::showCautiousConfirm(
        Localization::text(u"info.apply_scheme.success"_s),
        Localization::text(u"info.apply_scheme.description"_s),
        [](AlertButton button) {
            // With any other answer the session goes on, and the gesture file stays as written.
            if (button == AlertButton::positive) {
                requestLogout();
            }
        },
        Localization::text(u"info.apply_scheme.logout_immediately"_s),
        Localization::text(u"str.cancel"_s));
}

// Arguments for dbus-send: the message type and destination, then the object path and the method,
// which takes no arguments.
const QStringList& SchemeApplyUtil::logoutArguments() {
    static const QStringList arguments{
        u"--type=method_call"_s, u"--dest=com.deepin.SessionManager"_s,
        u"/com/deepin/SessionManager"_s, u"com.deepin.SessionManager.RequestLogout"_s};
    return arguments;
}

void SchemeApplyUtil::requestLogout() {
    // Started detached so that dbus-send does not depend on this process, which the logout may
    // end. The arguments go as a list, with no shell to interpret them, and the result is not
    // looked at.
    QProcess::startDetached(u"dbus-send"_s, logoutArguments());
}
