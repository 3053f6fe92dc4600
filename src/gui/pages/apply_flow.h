#pragma once

#include "utils/apply_scheme_linux.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class ConfigsProvider;
class SchemeApplyUtilInterface;

// The window's side of applying a scheme: the core works out the plan and carries it out off the
// GUI thread; this turns the plan into the one question put before anything changes and the
// outcome into the message after it. On the gesture service's desktops the question shows what
// changes and who carries out each binding; on the gesture file's desktop a scheme from the
// market is asked about only for the command lines it would run, and a written file brings the
// offer to log out.
class ApplyFlow : public QObject {
    Q_OBJECT
public:
    ApplyFlow(SchemeApplyUtilInterface& util, ConfigsProvider& configs, QObject* parent);

    // Applies the scheme as it is now. A press while an earlier one is still being worked out
    // or carried out is ignored: one apply at a time.
    void start(const Scheme& scheme);
    // Whether the desktop is being read or changed for a press (not while a question is open).
    bool busy() const { return m_busy; }

    // The message after a failure on the gesture service that could not be put back all the
    // way: what each of the service's gestures does now, or why that could not be read.
    static QString holdsNowText(const ApplyOutcome& outcome);

Q_SIGNALS:
    // busy() changed.
    void busyChanged(bool busy);

private:
    void setBusy(bool busy);
    void planned(const ApplyPlan& plan);
    void carryOut(const ApplyPlan& plan);
    void carriedOut(const ApplyPlan& plan, const ApplyOutcome& outcome);
    void reportFileOutcome(const ApplyPlan& plan, const ApplyOutcome& outcome);
    void reportServiceOutcome(const ApplyPlan& plan, const ApplyOutcome& outcome,
                              const std::optional<QString>& agentNote = std::nullopt);
    void reportRefusal(const Scheme& scheme, const ApplyOutcome& outcome);
    void reportFailure(const QString& titleKey, const QString& detail);

    SchemeApplyUtilInterface& m_util;
    ConfigsProvider& m_configs;
    bool m_busy = false;
};
