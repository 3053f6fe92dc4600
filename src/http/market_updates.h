#pragma once

#include "http/api.h"
#include "models/local_schemes.h"
#include "models/scheme_update.h"

#include <QDateTime>
#include <QObject>
#include <functional>
#include <optional>
#include <vector>

class QSettings;

// The update check of the downloaded schemes: one question to the market about all of them
// (paged by the client), its answers handed to the marks.
class MarketUpdateCheck {
public:
    // At start the check runs at most this often; from the menu whenever asked.
    static constexpr qint64 startUpIntervalMs = 60LL * 60 * 1000;

    // The downloaded schemes of the store, with the market version each holds.
    static std::vector<swipeloom_api::HeldScheme> heldIn(const LocalSchemesProvider& store);
    // Whether the start-up check is due: never answered, or longer ago than the interval (or
    // in the future: a clock set back).
    static bool dueAtStartUp(const QSettings& preferences, qint64 nowMs);
    static void rememberChecked(QSettings& preferences, qint64 nowMs);

    struct Outcome {
        // The market answered.
        bool answered = false;
        // Schemes with a newer version.
        int newer = 0;
        // Schemes that left the market (withdrawn, hidden, deleted, private).
        int gone = 0;
    };
    // Asks the market about every downloaded scheme of the store and merges the answers into
    // updates. done runs with the outcome while context lives.
    static void run(Api& api, const LocalSchemesProvider& store, MarketUpdatesProvider& updates,
                    QObject* context, std::function<void(Outcome)> done);
};
