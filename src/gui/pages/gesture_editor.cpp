#include "pages/gesture_editor.h"

#include "models/content_layout.h"
#include "models/holders.h"
#include "themes/theme.h"
#include "utils/localization.h"
#include "widgets/dde_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// A frame with a thin divider-coloured border and rounded corners.
class FramedArea : public QWidget {
public:
    explicit FramedArea(QWidget* parent)
        : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(ContextExtension::t(this).divider);
        pen.setWidthF(0.2);
        painter.setPen(pen);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};

} // namespace

GestureEditor::GestureEditor(const Holders& holders, QWidget* parent)
    : QWidget(parent)
    , m_layout(holders.layout) {
    setObjectName(u"GestureEditor"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(0);

    auto* titleRow = new QHBoxLayout();
    titleRow->setContentsMargins(0, 0, 0, 0);
    m_openLocalManager = DButton::withIcon(
        u"list"_s, 20, 36, 36, QString(), true,
        [this] { m_layout.openPanel(PanelType::local_manager, window()->width()); }, this);
    m_openLocalManager->setObjectName(u"openLocalManager"_s);
    m_openLocalManager->setAccessibleNameKey(u"gesture_editor.open_local_manager"_s);
    m_openMarketOrMe = DButton::withIcon(
        u"shopping_cart"_s, 20, 36, 36, QString(), true,
        [this] { m_layout.openPanel(PanelType::market_or_me, window()->width()); }, this);
    m_openMarketOrMe->setObjectName(u"openMarketOrMe"_s);
    m_openMarketOrMe->setAccessibleNameKey(u"gesture_editor.open_market_or_me"_s);
    m_title = new QLabel(this);
    m_title->setObjectName(u"editorTitle"_s);
    m_title->setAlignment(Qt::AlignCenter);
    QFont bold = m_title->font();
    bold.setWeight(QFont::Bold);
    m_title->setFont(bold);
    // Both buttons keep their place when hidden, so the title stays centred.
    for (DButton* button : {m_openLocalManager, m_openMarketOrMe}) {
        QSizePolicy policy = button->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        button->setSizePolicy(policy);
    }
    titleRow->addWidget(m_openLocalManager);
    titleRow->addWidget(m_title, 1);
    titleRow->addWidget(m_openMarketOrMe);
    column->addLayout(titleRow);
    column->addSpacing(10);
    m_tableArea = new FramedArea(this);
    m_tableArea->setObjectName(u"tableArea"_s);
    column->addWidget(m_tableArea, 1);

    connect(&m_layout, &ContentLayoutProvider::changed, this, &GestureEditor::refresh);
    connect(&Localization::instance(), &Localization::localeChanged, this, &GestureEditor::refresh);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this,
            qOverload<>(&QWidget::update));
    refresh();
}

void GestureEditor::refresh() {
    m_title->setText(Localization::text(u"gesture_editor.label"_s));
    m_openLocalManager->setVisible(!m_layout.value().localManagerOpened.value_or(false));
    m_openMarketOrMe->setVisible(!m_layout.value().marketOrMeOpened.value_or(false));
    // The account side shows a person, the market a shopping cart.
    const bool market = m_layout.value().currentIsMarket.value_or(true);
    m_openMarketOrMe->setIconName(market ? u"shopping_cart"_s : u"person"_s);
}

void GestureEditor::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 8, 8);
    painter.fillPath(path, ContextExtension::t(this).background);
}
