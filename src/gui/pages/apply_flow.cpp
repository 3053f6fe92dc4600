/*
 * Takes one press on apply from plan to message. start() asks the core for a plan, planned()
 * refuses it, puts a question or goes straight on, carryOut() has it done, and carriedOut() picks
 * the report for the gesture file or for the gesture service. The core answers both steps through
 * callbacks, so the plan is copied from one step to the next. m_busy covers the two steps of the
 * core but not the question between them, which is why start() and carryOut() both test it.
 */
#include "pages/apply_flow.h"

#include "extensions/sout_extension.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "utils/notificator.h"

#include <QDBusPendingCallWatcher>
#include <QPointer>

using namespace Qt::StringLiterals;

namespace {

// The command lines of a scheme from the market: someone else's commands, which the gesture
// file's desktop would run, are shown before anything is written.
QStringList marketCommands(const Scheme& scheme) {
    QStringList commands;
    // Anything but a true fromMarket gives the empty list, which planned() takes as nothing to ask
    // about.
    if (scheme.fromMarket != true || !scheme.gestures) {
        return commands;
    }
    for (const GesturePropPtr& prop : *scheme.gestures) {
        if (prop->type == GestureType::commandline) {
            // A command line binding without a command still adds an empty entry. The list is then
            // not empty, so the question is put for it as well.
            commands << prop->command.value_or(QString());
        }
    }
    return commands;
}

} // namespace

ApplyFlow::ApplyFlow(SchemeApplyUtilInterface& util, ConfigsProvider& configs, QObject* parent)
    : QObject(parent)
    , m_util(util)
    , m_configs(configs) {}

void ApplyFlow::setBusy(bool busy) {
    // The signal goes out only on a real change, and after the member is set, so a slot that reads
    // busy() gets the new value.
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT busyChanged(busy);
    }
}

void ApplyFlow::start(const Scheme& scheme) {
    if (m_busy) {
        return;
    }
    // Set before the core is called, so that the flag and its clearing in the callback come in the
    // right order however soon the answer arrives.
    setBusy(true);
    m_util.plan(scheme, this, [this](const ApplyPlan& plan) {
        // Cleared before planned(), which may call carryOut() directly. carryOut() returns at once
        // while the flag is set, so in the other order a plan that needs no question would be
        // dropped.
        setBusy(false);
        planned(plan);
    });
}

void ApplyFlow::planned(const ApplyPlan& plan) {
    // A refusal or a failed read ends the flow here, before any question and with nothing carried
    // out.
    if (plan.refusal) {
        reportRefusal(*plan.scheme, *plan.refusal);
        return;
    }
    if (plan.readFailure) {
        reportFailure(u"info.apply_failed.service_read"_s, *plan.readFailure);
        return;
    }
    // The answer can come long after this function has returned. The lambda therefore owns a copy
    // of the plan and holds the flow through a QPointer, which is null once the flow is destroyed.
    // Any button but the positive one leaves everything as it is.
    const auto carryOutOnYes = [self = QPointer<ApplyFlow>(this), plan](AlertButton button) {
        if (button == AlertButton::positive && self) {
            self->carryOut(plan);
        }
    };
    // On the service the question is put for every plan, whether or not the scheme is from the
    // market.
    if (plan.onService()) {
        Notificator::showConfirm(
            Localization::text(u"info.apply_service.title"_s,
                               {{u"desktop"_s, DdeDesktop::displayName(plan.generation)}}),
            SchemeApplyUtil::previewText(plan.service), carryOutOnYes,
            Localization::text(u"info.apply_service.apply"_s), Localization::text(u"str.cancel"_s));
        return;
    }
    // Only the gesture file's desktop runs command lines; the service's question names them
    // with the rest of the plan.
    const QStringList commands = marketCommands(*plan.scheme);
    // The user's own schemes, and market schemes without command lines, are written without a
    // question.
    if (commands.isEmpty()) {
        carryOut(plan);
        return;
    }
    Notificator::showConfirm(Localization::text(u"info.apply_market_commands.title"_s),
                             Localization::text(u"info.apply_market_commands.description"_s,
                                                {{u"commands"_s, commands.join(u'\n')}}),
                             carryOutOnYes);
}

void ApplyFlow::carryOut(const ApplyPlan& plan) {
    // The flag is down while a question is open, so another apply may have begun by the time of
    // the answer. With the question for one scheme open and a second scheme being planned, a yes
    // to the first ends here and does nothing.
    if (m_busy) {
        return;
    }
    setBusy(true);
    m_util.carryOut(plan, m_configs, this, [this, plan](const ApplyOutcome& outcome) {
        // Cleared before the report. On the service the wait for the agent comes after this, so a
        // new press is accepted during it.
        setBusy(false);
        carriedOut(plan, outcome);
    });
}

void ApplyFlow::carriedOut(const ApplyPlan& plan, const ApplyOutcome& outcome) {
    if (!plan.onService()) {
        reportFileOutcome(plan, outcome);
        return;
    }
    // Without a pending agent start there is nothing to wait for, and the report goes out without
    // an agent note.
    if (!outcome.agentStart) {
        reportServiceOutcome(plan, outcome);
        return;
    }
    // The result is said once the agent answers (or not), without waiting here.
    auto* watcher = new QDBusPendingCallWatcher(*outcome.agentStart, this);
    // With this object as the context, no report comes after the flow is destroyed. The plan and
    // the outcome are copied because the references passed in are gone by then.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, plan, outcome, watcher] {
        // Deletion is only scheduled, since the watcher is still emitting the signal. It stays
        // readable for agentStartFailure() below, and it is released even if the report throws.
        watcher->deleteLater();
        Guard::run("Starting the gesture agent", [&] {
            reportServiceOutcome(plan, outcome, SchemeApplyUtil::agentStartFailure(*watcher));
        });
    });
}

// The same detail goes to the output and to the message, so the two can be matched.
void ApplyFlow::reportFailure(const QString& titleKey, const QString& detail) {
    SoutExtension::sout(detail);
    Notificator::error(parent(), Localization::text(titleKey), detail);
}

void ApplyFlow::reportFileOutcome(const ApplyPlan& plan, const ApplyOutcome& outcome) {
    // Cases that return have said all there is to say. Those that break go on to the success
    // message or the offer to log out, so a failed mark brings its error first and then that
    // ending too.
    switch (outcome.status) {
    case ApplyOutcome::Status::unsafeShortcut:
    case ApplyOutcome::Status::invalid:
        reportRefusal(*plan.scheme, outcome);
        return;
    case ApplyOutcome::Status::fileFailed:
        reportFailure(u"info.apply_failed.file"_s, outcome.detail);
        return;
    case ApplyOutcome::Status::markFailed:
        // The desktop has the new gestures; that the choice is not remembered must be said.
        reportFailure(u"info.apply_failed.mark"_s, outcome.detail);
        break;
    case ApplyOutcome::Status::applied:
    case ApplyOutcome::Status::serviceFailed:
    case ApplyOutcome::Status::desktopChanged:
    case ApplyOutcome::Status::agentPlanFailed:
        break;
    }
    SoutExtension::sout(outcome.path);
    // Going back to the system default ends with a plain message, without the offer to log out.
    if (plan.scheme->isSystemDefault()) {
        Notificator::success(parent(), Localization::text(u"feel.default_applied.title"_s),
                             Localization::text(u"feel.default_applied.description"_s));
        return;
    }
    // Enter keeps the session: logging out closes every program the user has open.
    Notificator::showCautiousConfirm(
        Localization::text(u"info.apply_scheme.success"_s),
        Localization::text(u"info.apply_scheme.description"_s),
        [](AlertButton button) {
            // The lambda captures nothing of the flow, so the answer works even if the flow is
            // gone by then.
            if (button == AlertButton::positive) {
                SchemeApplyUtil::requestLogout();
            }
        },
        Localization::text(u"info.apply_scheme.logout_immediately"_s),
        Localization::text(u"str.cancel"_s));
}

QString ApplyFlow::holdsNowText(const ApplyOutcome& outcome) {
    // Without a reading the text gives the reason in place of the gestures, so it has something to
    // say in both cases.
    if (!outcome.holdsNow) {
        return Localization::text(u"info.apply_holds_now.unknown"_s,
                                  {{u"detail"_s, outcome.holdsNowFailure}});
    }
    QStringList lines;
    for (const DesktopSlot& slot : outcome.holdsNow->slots) {
        // One line for each slot, its label and what it does now, joined by a colon.
        lines << slot.label() + u": "_s + slot.describe(slot.action);
    }
    return Localization::text(u"info.apply_holds_now.gestures"_s,
                              {{u"gestures"_s, lines.join(u'\n')}});
}

void ApplyFlow::reportServiceOutcome(const ApplyPlan& plan, const ApplyOutcome& outcome,
                                     const std::optional<QString>& agentNote) {
    switch (outcome.status) {
    case ApplyOutcome::Status::applied: {
        // Each remark is a line of its own under the success title. Two bindings left out and a
        // deaf agent with three bindings give two lines, with the counts 2 and 3. With no remarks
        // the message gets no detail at all, not an empty one.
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
        Notificator::success(parent(), Localization::text(u"info.apply_service.success"_s),
                             notes.isEmpty() ? std::nullopt
                                             : std::optional<QString>(notes.join(u'\n')));
        return;
    }
    case ApplyOutcome::Status::desktopChanged:
        Notificator::error(parent(), Localization::text(u"info.apply_failed.desktop_changed"_s));
        return;
    case ApplyOutcome::Status::serviceFailed:
    case ApplyOutcome::Status::agentPlanFailed: {
        // The key is a stem. When the old state is back it is used as it stands; otherwise
        // "_not_restored" is added, as in "info.apply_failed.service_not_restored". A new stem
        // here needs both texts in the translations.
        const QString key = outcome.status == ApplyOutcome::Status::serviceFailed
                                ? u"info.apply_failed.service"_s
                                : u"info.apply_failed.agent_plan"_s;
        if (outcome.restored) {
            reportFailure(key, outcome.detail);
            return;
        }
        // The desktop does neither what it did nor what was asked: say what it does.
        reportFailure(key + u"_not_restored"_s, outcome.detail + u'\n' + holdsNowText(outcome));
        return;
    }
    case ApplyOutcome::Status::markFailed:
        reportFailure(u"info.apply_failed.mark"_s, outcome.detail);
        return;
    case ApplyOutcome::Status::unsafeShortcut:
    case ApplyOutcome::Status::invalid:
        reportRefusal(*plan.scheme, outcome);
        return;
    case ApplyOutcome::Status::fileFailed:
        break;
    }
}

void ApplyFlow::reportRefusal(const Scheme& scheme, const ApplyOutcome& outcome) {
    // Reached from planned() before anything is changed and from both reports after carrying out.
    // Any status other than unsafeShortcut is worded as an invalid scheme.
    if (outcome.status == ApplyOutcome::Status::unsafeShortcut) {
        QStringList bindings;
        for (const SchemeValidator::Problem& problem : outcome.unsafe) {
            // The index is a position in this scheme's gestures, so the outcome must come from
            // checking this same scheme, and its gestures must be present.
            bindings << SchemeApplyUtil::describeForUser(
                *scheme.gestures->at(static_cast<std::size_t>(problem.bindingIndex)));
        }
        Notificator::error(parent(),
                           Localization::text(u"info.apply_failed.unsafe_shortcut.title"_s),
                           Localization::text(u"info.apply_failed.unsafe_shortcut.description"_s,
                                              {{u"binding"_s, bindings.join(u"; "_s)}}));
        return;
    }
    Notificator::error(
        parent(), Localization::text(u"info.apply_failed.invalid.title"_s),
        Localization::text(
            u"info.apply_failed.invalid.description"_s,
            {{u"problems"_s,
              SchemeApplyUtil::problemLinesForUser(scheme, outcome.problems).join(u'\n')}}));
}
