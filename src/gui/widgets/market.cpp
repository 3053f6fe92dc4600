#include "widgets/market.h"

#include "http/market_lists.h"
#include "models/configs.h"
#include "models/holders.h"
#include "pages/local_manager.h"
#include "utils/guard.h"
#include "widgets/dde_button.h"
#include "widgets/scheme_list_panel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace swipeloom_api;

namespace {

QStringList sortKeys() {
    QStringList keys;
    for (const MarketSortType sort : marketSortTypes) {
        keys << u"market.sort_types."_s + nameOf(sort);
    }
    return keys;
}

bool signedIn(const ConfigsProvider& configs) {
    const std::optional<QString>& token = configs.value().accessToken;
    return token && !token->isEmpty();
}

} // namespace

MarketWidget::MarketWidget(const Holders& holders, QWidget* parent)
    : QWidget(parent)
    , m_holders(holders) {
    setObjectName(u"marketWidget"_s);
    m_model = new MarketSchemesModel(holders.api, this);
    m_panel = new SchemeListPanel(*m_model, holders.settings, holders.localSchemes, sortKeys(),
                                  u"market.sort_row"_s, u"market.list"_s, this);
    m_like = DButton::like(false, {}, this);
    m_download = DButton::download(false, {}, this);
    m_panel->actions()->addWidget(m_like);
    m_panel->actions()->addWidget(m_download);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_panel);

    connect(m_panel, &SchemeListPanel::tabChosen, this, [this](int tab) {
        m_model->setSortType(marketSortTypes[static_cast<std::size_t>(tab)]);
    });
    connect(m_panel->list(), &SchemeListView::enterPressed, this, [this] {
        if (m_download->isEnabled()) {
            download();
        }
    });
    connect(m_model, &SchemeListModel::selectionChanged, this, &MarketWidget::refreshActions);
    connect(m_model, &QAbstractItemModel::dataChanged, this, &MarketWidget::refreshActions);
    connect(&holders.configs, &ConfigsProvider::changed, this, &MarketWidget::refreshActions);
    connect(m_panel, &SchemeListPanel::localSchemesChanged, this, &MarketWidget::refreshActions);
    refreshActions();
    m_model->start();
}

QColor MarketWidget::_getItemBackgroundColor(int index, const QString& uuid) const {
    return m_panel->_getItemBackgroundColor(index, uuid);
}

void MarketWidget::refreshActions() {
    const SchemeListRow* selected = m_model->selected();
    m_like->setAction(signedIn(m_holders.configs) && selected, [this] {
        Guard::run("Liking a market scheme", [this] { m_model->likeSelected(); });
    });
    m_download->setAction(selected && !m_model->isLocal(selected->uuid), [this] { download(); });
}

void MarketWidget::download() {
    Guard::run("Downloading a market scheme", [this] {
        m_model->downloadSelected([&holders = m_holders](const SchemeForDownload& scheme) {
            return LocalManager::handleDownloadScheme(holders, scheme);
        });
    });
}
