/*
 * Picks the held schemes that carry a market version, asks about them in one call and turns the
 * answers into marks and counts. Answers are matched to schemes by position, so the list that was
 * sent travels with the callback. The time of the last check is kept apart from this: run neither
 * asks dueAtStartUp nor calls rememberChecked, so both are left to the caller.
 */
#include "http/market_updates.h"

#include "extensions/shared_preferences_extenstion.h"
#include "models/configs.h"

#include <QPointer>
#include <QSettings>

std::vector<swipeloom_api::HeldScheme>
MarketUpdateCheck::heldIn(const LocalSchemesProvider& store) {
    std::vector<swipeloom_api::HeldScheme> held;
    for (const LocalSchemeEntryPtr& entry : store.entries()) {
        const Scheme& scheme = *entry->scheme;
        // The version is dereferenced below, so the test for its presence has to stay in this
        // condition.
        if (!entry->isSystemDefault() && scheme.marketVersion && swipeloom_api::isUuid(scheme.id)) {
            held.push_back({scheme.id, *scheme.marketVersion});
        }
    }
    return held;
}

bool MarketUpdateCheck::dueAtStartUp(const QSettings& preferences, qint64 nowMs) {
    const std::optional<QString> text = SharedPreferencesExtenstion::readString(
        preferences, PreferenceKeys::marketUpdatesCheckedAt);
    bool ok = false;
    const qint64 checkedAt = text ? text->toLongLong(&ok) : 0;
    // A missing or unreadable time leaves ok false and so counts as due. With the interval of
    // 3600000 ms, a check made at 1000000 is not due again at 4599999, but is at 4600000.
    return !ok || checkedAt > nowMs || nowMs - checkedAt >= startUpIntervalMs;
}

void MarketUpdateCheck::rememberChecked(QSettings& preferences, qint64 nowMs) {
    SharedPreferencesExtenstion::updateString(preferences, PreferenceKeys::marketUpdatesCheckedAt,
                                              QString::number(nowMs));
}

void MarketUpdateCheck::run(Api& api, const LocalSchemesProvider& store,
                            MarketUpdatesProvider& updates, QObject* context,
                            std::function<void(Outcome)> done) {
    const QPointer<MarketUpdatesProvider> target(&updates);
    std::vector<swipeloom_api::HeldScheme> held = heldIn(store);
    api.checkUpdates(held, context,
                     [target, held, done = std::move(done)](
                         ApiResult<std::vector<swipeloom_api::SchemeUpdate>> result) {
                         Outcome outcome;
                         // The client checked that the answers are the held schemes', in their
                         // order.
                         if (result.value && target && result.value->size() == held.size()) {
                             // When this branch is not taken, done still runs, with answered false
                             // and both counts 0.
                             outcome.answered = true;
                             QHash<QString, MarketUpdate> answers;
                             for (std::size_t i = 0; i < held.size(); ++i) {
                                 const swipeloom_api::SchemeUpdate& update = (*result.value)[i];
                                 MarketUpdate mark{update.state(), std::nullopt};
                                 // A version that is absent, below 1 or too large for int leaves
                                 // the mark without one; the state is counted all the same.
                                 if (update.version() && *update.version() > 0 &&
                                     *update.version() <= std::numeric_limits<int>::max()) {
                                     mark.version = static_cast<int>(*update.version());
                                 }
                                 if (mark.state == MarketUpdateState::newer) {
                                     ++outcome.newer;
                                 } else if (mark.state != MarketUpdateState::current) {
                                     // Whatever is neither newer nor current lands here, so a
                                     // state added to the enum later would count as gone.
                                     ++outcome.gone;
                                 }
                                 // By the local id: the market names it in lower case.
                                 answers.insert(held[i].uuid, mark);
                             }
                             target->merge(answers);
                         }
                         done(outcome);
                     });
}
