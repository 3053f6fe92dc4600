#pragma once

// Header-only: the market panel's tests drive the right-hand panel against a real market.

#include "http/market_lists.h"
#include "pages/market_or_me.h"

#include "support/wired_holders.h"

#include <QSignalSpy>
#include <QTest>

namespace market_side {

constexpr int waitMs = 60000;

// The right-hand panel as the window wires it, talking to the market, signed in with the token
// (nobody when it is empty).
struct Side : WiredHolders {
    MarketOrMe panel{holders};

    Side(const QUrl& market, const QString& token, bool marketSide) {
        api.setBaseUrl(market);
        (void)QTest::qWaitFor([this] { return localSchemes.isFilled(); }, waitMs);
        if (!token.isEmpty()) {
            configs.setProps(
                {.accessToken = token, .email = QStringLiteral("someone@example.org")});
        }
        layout.setProps({.marketOrMeOpened = true, .currentIsMarket = marketSide});
        panel.resize(MarketOrMe::panelWidth, 800);
        panel.show();
        panel.activateWindow();
        (void)QTest::qWaitForWindowActive(&panel);
    }
};

inline bool waitLoaded(SchemeListModel* model) {
    QSignalSpy loaded(model, &SchemeListModel::loaded);
    return loaded.wait(waitMs);
}

// The panel's first answers have come (a new account panel reloads once right after it starts).
inline bool settled(SchemeListModel* model) {
    const auto idle = [model] { return !model->isLoading(); };
    if (!QTest::qWaitFor(idle, waitMs)) {
        return false;
    }
    QTest::qWait(300);
    return QTest::qWaitFor(idle, waitMs);
}

} // namespace market_side
