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
#include "utils/paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QThread>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Runs the work on a thread of its own, started now from the calling thread. Applying is rare,
// so a thread per step costs nothing worth a pool; and a new thread sees the files as the
// thread that asked does (a mount namespace belongs to a thread, and a pool's threads may be
// older than the caller's).
template <typename F>
auto offThisThread(F work) -> QFuture<decltype(work())> {
    using T = decltype(work());
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThread* thread = QThread::create([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (const std::exception& e) {
            // Exceptions end on the thread that raised them; the caller is told there is no value.
            SoutExtension::sout(QString::fromUtf8(e.what()));
        }
        promise->finish();
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return future;
}

// Runs `then` with the future's value on the context's thread once it is there, unless the
// context is gone by then; a failure in `then` ends there (see Guard).
template <typename T, typename F>
void whenDone(QObject* context, const QFuture<T>& future, F then, const char* what) {
    auto* watcher = new QFutureWatcher<T>(context ? context : QCoreApplication::instance());
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
                     [watcher, then = std::move(then), what]() mutable {
                         watcher->deleteLater();
                         // A work that ended without a value (it threw) has nothing to hand on.
                         if (watcher->future().resultCount() == 0) {
                             SoutExtension::sout(QString::fromUtf8(what) + u": gave up"_s);
                             return;
                         }
                         Guard::run(what, [&] { then(watcher->result()); });
                     });
    watcher->setFuture(future);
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
        if (AgentPlan::read(path).bindings.empty()) {
            return;
        }
    } catch (const AgentPlanError&) {
        // Whatever it holds, an empty plan replaces it.
    }
    AgentPlan().write(path);
}

// Puts the service's gestures back as they were before `plan` was carried out.
GestureService::Result putBack(const GestureService& service, const DdeDesktop& before,
                               const ServicePlan& plan) {
    DdeDesktop after = before;
    ServicePlan back;
    for (const ServicePlan::Target& target : plan.targets) {
        DesktopSlot now = target.slot;
        now.action = target.action;
        for (DesktopSlot& slot : after.slots) {
            if (slot.fingers == now.fingers && slot.gesture == now.gesture &&
                slot.direction == now.direction) {
                slot.action = now.action;
            }
        }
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
    const std::string text = config.dump(4, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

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
    const GesturePropList none;
    FileIo::writeAtomically(
        path, transGesturePropsToConfig(scheme.gestures ? *scheme.gestures : none), true);
    return path;
}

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
        lines << Localization::text(
            key, {{u"binding"_s, describeForUser(*scheme.gestures->at(
                                     static_cast<std::size_t>(problem.bindingIndex)))}});
    }
    return SchemeValidator::summarize(lines, [](qsizetype more) {
        return Localization::text(u"info.apply_failed.invalid.more"_s,
                                  {{u"count"_s, QString::number(more)}});
    });
}

QString SchemeApplyUtil::appliedDigest(const Scheme& scheme) {
    const GesturePropList none;
    return QString::fromLatin1(
        QCryptographicHash::hash(
            transGesturePropsToConfig(scheme.gestures ? *scheme.gestures : none),
            QCryptographicHash::Sha256)
            .toHex());
}

std::shared_ptr<const Scheme> SchemeApplyUtil::copyOf(const Scheme& scheme) {
    auto copy = std::make_shared<Scheme>(scheme);
    if (scheme.gestures) {
        copy->gestures = std::make_shared<GesturePropList>();
        for (const GesturePropPtr& prop : *scheme.gestures) {
            auto binding = std::make_shared<GestureProp>();
            binding->copyFrom(*prop);
            copy->gestures->push_back(std::move(binding));
        }
    }
    return copy;
}

ApplyPlan SchemeApplyUtil::planOf(const Scheme& scheme, const GestureService& service) {
    ApplyPlan plan;
    plan.scheme = copyOf(scheme);
    // Refused before the desktop is looked at: the user is told what to fix, not asked first.
    plan.refusal = refusalOf(*plan.scheme);
    if (plan.refusal) {
        return plan;
    }
    try {
        plan.generation = service.detect();
        if (plan.onService()) {
            plan.desktop = service.read(plan.generation);
            plan.service = ServicePlan::of(plan.desktop, *plan.scheme);
        }
    } catch (const std::exception& e) {
        plan.readFailure = QString::fromUtf8(e.what());
        return plan;
    }
    if (!plan.onService()) {
        try {
            plan.path = Paths::gestureConfigFile();
        } catch (const std::exception&) {
            // Writing the file names why there is none.
        }
    }
    return plan;
}

namespace {

// The file's side: the desktop's file first (deleted for the system default scheme).
ApplyOutcome writeFile(const Scheme& scheme) {
    ApplyOutcome outcome;
    try {
        emptyAgentPlan();
        outcome.path = SchemeApplyUtil::writeConfig(scheme);
    } catch (const std::exception& e) {
        outcome.status = ApplyOutcome::Status::fileFailed;
        outcome.detail = QString::fromUtf8(e.what());
    }
    return outcome;
}

// After a failure that left the service's gestures otherwise than before: what they are now.
// Read as the generation found before: a service that left the bus is not the gesture file.
void readWhatItHoldsNow(const GestureService& service, DesktopGeneration generation,
                        ApplyOutcome& outcome) {
    try {
        outcome.holdsNow = service.read(generation);
    } catch (const std::exception& e) {
        outcome.holdsNowFailure = QString::fromUtf8(e.what());
    }
}

// The service's side: read again, compare with the agreed plan, set all or nothing, and write
// the gesture agent's plan; a plan that cannot be written puts the service back.
ApplyOutcome setService(const ApplyPlan& agreed, const GestureService& service) {
    ApplyOutcome outcome;
    outcome.path = GestureService::serviceName;
    DdeDesktop desktop;
    try {
        desktop = service.current();
    } catch (const std::runtime_error& e) {
        outcome.status = ApplyOutcome::Status::serviceFailed;
        outcome.detail = QString::fromUtf8(e.what());
        return outcome;
    }
    outcome.plan = ServicePlan::of(desktop, *agreed.scheme);
    if (outcome.plan != agreed.service) {
        outcome.status = ApplyOutcome::Status::desktopChanged;
        return outcome;
    }
    const GestureService::Result result = service.apply(desktop, outcome.plan);
    if (!result.applied) {
        outcome.status = ApplyOutcome::Status::serviceFailed;
        outcome.restored = result.restored;
        outcome.detail = result.detail;
        if (!result.restored) {
            outcome.detail += u"; not put back: "_s + result.restoreDetail;
            readWhatItHoldsNow(service, desktop.generation, outcome);
        }
        return outcome;
    }
    const AgentPlan agentPlan = outcome.plan.agentPlan();
    try {
        agentPlan.write(AgentPlan::path());
    } catch (const std::runtime_error& e) {
        outcome.status = ApplyOutcome::Status::agentPlanFailed;
        outcome.detail = QString::fromUtf8(e.what());
        const GestureService::Result back = putBack(service, desktop, outcome.plan);
        outcome.restored = back.applied;
        if (!back.applied) {
            outcome.detail += u"; not put back: "_s + back.detail;
            if (!back.restoreDetail.isEmpty()) {
                outcome.detail += u"; "_s + back.restoreDetail;
            }
            readWhatItHoldsNow(service, desktop.generation, outcome);
        }
        return outcome;
    }
    if (!agentPlan.bindings.empty()) {
        outcome.agentNeedsStart = !AgentClient().running();
        outcome.agentDeaf =
            !SystemBusGestureEvents::recogniserPresent(QDBusConnection::systemBus());
    }
    return outcome;
}

} // namespace

ApplyOutcome SchemeApplyUtil::carryOutOnDesktop(const ApplyPlan& plan,
                                                const GestureService& service) {
    if (plan.refusal) {
        return *plan.refusal;
    }
    if (plan.readFailure) {
        ApplyOutcome outcome;
        outcome.status = plan.onService() ? ApplyOutcome::Status::serviceFailed
                                          : ApplyOutcome::Status::fileFailed;
        outcome.detail = *plan.readFailure;
        return outcome;
    }
    try {
        return plan.onService() ? setService(plan, service) : writeFile(*plan.scheme);
    } catch (const std::exception& e) {
        // Nothing of the above throws on purpose; whatever does is a failure of the desktop's.
        ApplyOutcome outcome;
        outcome.status = plan.onService() ? ApplyOutcome::Status::serviceFailed
                                          : ApplyOutcome::Status::fileFailed;
        outcome.detail = QString::fromUtf8(e.what());
        return outcome;
    }
}

void SchemeApplyUtil::conclude(const ApplyPlan& plan, ApplyOutcome& outcome,
                               ConfigsProvider& configs) {
    if (outcome.status != ApplyOutcome::Status::applied) {
        return;
    }
    // Only once the desktop holds the scheme, so that the mark never names one it does not.
    if (!configs.setProps({.appliedSchemeId = plan.scheme->id,
                           .appliedSchemeDigest = appliedDigest(*plan.scheme)})) {
        outcome.status = ApplyOutcome::Status::markFailed;
        outcome.detail = u"Cannot save the preferences in "_s + Paths::preferencesFile();
    }
    if (outcome.agentNeedsStart) {
        outcome.agentStart = AgentClient().start();
    }
}

SchemeApplyUtil::Outcome SchemeApplyUtil::writeAndMark(const Scheme& scheme,
                                                       ConfigsProvider& configs) {
    ApplyPlan plan;
    plan.scheme = copyOf(scheme);
    plan.refusal = refusalOf(scheme);
    ApplyOutcome outcome = carryOutOnDesktop(plan, GestureService());
    conclude(plan, outcome, configs);
    return outcome;
}

SchemeApplyUtil::Outcome SchemeApplyUtil::applyToService(const Scheme& scheme,
                                                         ConfigsProvider& configs,
                                                         const GestureService& service,
                                                         const ServicePlan& agreed) {
    ApplyPlan plan;
    plan.scheme = copyOf(scheme);
    plan.refusal = refusalOf(scheme);
    // Any of the service's generations: carrying out reads which one runs.
    plan.generation = DesktopGeneration::gestureDaemon;
    plan.service = agreed;
    ApplyOutcome outcome = carryOutOnDesktop(plan, service);
    conclude(plan, outcome, configs);
    return outcome;
}

void SchemeApplyUtil::plan(const Scheme& scheme, QObject* context,
                           std::function<void(const ApplyPlan&)> done) {
    // The scheme is copied here, on the caller's thread, before the worker sees it.
    std::shared_ptr<const Scheme> copy = copyOf(scheme);
    const GestureService service;
    whenDone(
        context, offThisThread([copy, service] {
            try {
                return planOf(*copy, service);
            } catch (const std::exception& e) {
                // Out of memory, say: a plan that nothing may be carried out of.
                ApplyPlan failed;
                failed.scheme = copy;
                failed.readFailure = QString::fromUtf8(e.what());
                return failed;
            }
        }),
        [done = std::move(done)](const ApplyPlan& plan) { done(plan); }, "Planning an apply");
}

void SchemeApplyUtil::carryOut(const ApplyPlan& plan, ConfigsProvider& configs, QObject* context,
                               std::function<void(const ApplyOutcome&)> done) {
    const GestureService service;
    whenDone(
        context, offThisThread([plan, service] { return carryOutOnDesktop(plan, service); }),
        [plan, configs = QPointer<ConfigsProvider>(&configs),
         done = std::move(done)](ApplyOutcome outcome) {
            if (configs) {
                conclude(plan, outcome, *configs);
            }
            done(outcome);
        },
        "Applying a scheme");
}

std::optional<QString> SchemeApplyUtil::agentStartFailure(const QDBusPendingCall& start) {
    if (!start.isFinished() || !start.isError()) {
        return std::nullopt;
    }
    return start.error().name() + u": "_s + start.error().message();
}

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

const QStringList& SchemeApplyUtil::logoutArguments() {
    static const QStringList arguments{
        u"--type=method_call"_s, u"--dest=com.deepin.SessionManager"_s,
        u"/com/deepin/SessionManager"_s, u"com.deepin.SessionManager.RequestLogout"_s};
    return arguments;
}

void SchemeApplyUtil::requestLogout() {
    QProcess::startDetached(u"dbus-send"_s, logoutArguments());
}
