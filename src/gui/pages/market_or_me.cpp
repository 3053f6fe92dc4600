/*
 * Builds a panel with a header over a body and fills the body with the market, the account panel
 * or the sign-in form. The header buttons only write to the layout state; its change signal leads
 * to refresh, which sets the title and switch icon and has showAccountSide choose the content.
 * Configuration and language changes take the same path, so the choice is worked out from the
 * holders each time.
 */
#include "pages/market_or_me.h"

#include "models/configs.h"
#include "models/content_layout.h"
#include "models/holders.h"
#include "themes/theme.h"
#include "utils/localization.h"
#include "widgets/dde_button.h"
#include "widgets/login.h"
#include "widgets/market.h"
#include "widgets/me.h"
#include "widgets/panel_header.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Between the header and the side shown.
constexpr int panelSpacing = 8;

} // namespace

// Keeps references to the holders and their layout provider, not copies, so both must outlive the
// panel.
MarketOrMe::MarketOrMe(const Holders& holders, QWidget* parent)
    : QWidget(parent)
    , m_holders(holders)
    , m_layout(holders.layout) {
    setObjectName(u"MarketOrMe"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(panelSpacing);
    m_close = DButton::withIcon(
        u"chevron_right"_s, 20, 34, 34, QString(), true,
        [this] {
            m_layout.setProps(
                {.marketOrMeOpened = !m_layout.value().marketOrMeOpened.value_or(false)});
        },
        this);
    m_close->setObjectName(u"closeMarketOrMe"_s);
    m_close->setAccessibleNameKey(u"market.close_panel"_s);
    m_switch = DButton::withIcon(
        u"person"_s, 20, 34, 34, QString(), true,
        [this] {
            // An unset value counts as the market, as it does in refresh, so the first press then
            // writes false and leads to the account side.
            m_layout.setProps(
                {.currentIsMarket = !m_layout.value().currentIsMarket.value_or(true)});
        },
        this);
    m_switch->setObjectName(u"switchMarketOrMe"_s);
    m_switch->setAccessibleNameKey(u"market.switch_market_or_me"_s);
    auto* header = new PanelHeader(u"marketOrMeTitle"_s, m_close, m_switch, panelSpacing, this);
    m_title = header->title();
    column->addWidget(header);
    m_body = new QWidget(this);
    m_body->setObjectName(u"marketOrMeBody"_s);
    auto* bodyLayout = new QVBoxLayout(m_body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_body, 1);
    connect(&holders.configs, &ConfigsProvider::changed, this, &MarketOrMe::refresh);

    connect(&m_layout, &ContentLayoutProvider::changed, this, &MarketOrMe::refresh);
    connect(&Localization::instance(), &Localization::localeChanged, this, &MarketOrMe::refresh);
    // A repaint is enough for the panel itself, because paintEvent reads the theme's background
    // each time.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this,
            qOverload<>(&QWidget::update));
    // Must come last: it uses m_title, m_switch and m_body, which have no value until assigned
    // above.
    refresh();
}

void MarketOrMe::refresh() {
    const bool market = m_layout.value().currentIsMarket.value_or(true);
    m_title->setText(Localization::text(market ? u"market.title"_s : u"me.title"_s));
    m_switch->setIconName(market ? u"person"_s : u"shopping_cart"_s);
    showAccountSide();
}

// Null both when m_account is empty and when it holds another kind of content; showAccountSide
// relies on this to tell what is there.
LoginWidget* MarketOrMe::loginWidget() const {
    return qobject_cast<LoginWidget*>(m_account);
}

MarketWidget* MarketOrMe::marketWidget() const {
    return qobject_cast<MarketWidget*>(m_account);
}

MeWidget* MarketOrMe::meWidget() const {
    return qobject_cast<MeWidget*>(m_account);
}

void MarketOrMe::showAccountSide() {
    const bool market = m_layout.value().currentIsMarket.value_or(true);
    const std::optional<QString>& token = m_holders.configs.value().accessToken;
    // An empty token counts as signed out. Replacing one non-empty token with another keeps the
    // existing account panel.
    const bool signedIn = token && !token->isEmpty();
    // The content is made again only when what it shows changes: a form being filled in
    // survives a change of language or theme.
    const bool keep =
        m_account && (market ? marketWidget() != nullptr
                             : (signedIn ? meWidget() != nullptr : loginWidget() != nullptr));
    if (keep) {
        return;
    }
    if (m_account) {
        m_account->hide();
        // Deletion waits for the event loop, since the change may have come from a signal of this
        // very widget; hiding it first takes it out of view at once.
        m_account->deleteLater();
        m_account = nullptr;
    }
    // Closing the panel later does not drop a market already built, because the keep test returns
    // first.
    if (market && !m_layout.value().marketOrMeOpened.value_or(false)) {
        // The market is asked for its pages once somebody opens the panel, not at start-up.
        return;
    }
    if (market) {
        m_account = new MarketWidget(m_holders, m_body);
    } else if (signedIn) {
        m_account = new MeWidget(m_holders, m_body);
    } else {
        m_account = new LoginWidget(m_holders.session, m_holders.settings, m_body);
    }
    m_body->layout()->addWidget(m_account);
    m_account->show();
}

void MarketOrMe::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), ContextExtension::t(this).background);
}
