/*
 * Measures and paints a tool button's face from the same constants, so the size hint leaves the
 * label the room it is drawn in. Text and icon are kept as keys and looked up again when the
 * locale or the theme changes. openMenu() builds a new menu each time; the menu deletes itself
 * after closing, which clears m_menu.
 */
#include "widgets/footer_control.h"

#include "themes/theme.h"
#include "utils/localization.h"
#include "widgets/icons.h"

#include <QActionGroup>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QtMath>
#include <algorithm>

FooterControl::FooterControl(const QString& objectName, const QString& iconName,
                             const QString& labelKey, const QString& tipKey, QWidget* parent)
    : QToolButton(parent)
    , m_iconName(iconName)
    , m_labelKey(labelKey)
    , m_tipKey(tipKey) {
    setObjectName(objectName);
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(faceIconSize, faceIconSize));
    setCursor(Qt::PointingHandCursor);
    // The signals report later changes only, so the first text and icon are set directly.
    retranslate();
    recolor();
    connect(&Localization::instance(), &Localization::localeChanged, this,
            &FooterControl::retranslate);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &FooterControl::recolor);
}

QMenu* FooterControl::popupMenu() const {
    return m_menu;
}

QSize FooterControl::sizeHint() const {
    // Polishing can change the font, and the label must be measured in the final one.
    ensurePolished();
    const QFontMetrics metrics = fontMetrics();
    const QMargins margins = contentsMargins();
    // A label of 50 pixels makes the face 20 + 3 + 50 + 3 = 76 wide.
    const int face = faceIconSize + labelSpace + labelWidth() + labelSpace;
    return {margins.left() + face + margins.right(),
            margins.top() + std::max(faceIconSize, metrics.height()) + margins.bottom()};
}

int FooterControl::labelWidth() const {
    // Whole pixels, rounded up: a label squeezed by a fraction of a pixel would be elided.
    return qCeil(QFontMetricsF(font()).horizontalAdvance(text()));
}

QSize FooterControl::minimumSizeHint() const {
    // With the hint as the minimum, a layout does not squeeze the control until its label is
    // elided.
    return sizeHint();
}

void FooterControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The style's raised panel under the pointer and while pressed, as other tool buttons have.
    QStyleOptionToolButton option;
    initStyleOption(&option);
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On)) {
        style()->drawPrimitive(QStyle::PE_PanelButtonTool, &option, &painter, this);
    }
    const QRect area = contentsRect();
    const QPixmap glyph = icon().pixmap(QSize(faceIconSize, faceIconSize), devicePixelRatioF());
    painter.drawPixmap(area.left(), area.top() + (area.height() - faceIconSize) / 2, glyph);
    const int textLeft = area.left() + faceIconSize + labelSpace;
    // QRect::right() is left plus width minus 1, hence the + 1: an area from 0 to 75 with the text
    // at 23 leaves 75 - 3 - 23 + 1 = 50.
    const QRect textArea(textLeft, area.top(),
                         std::max(0, area.right() - labelSpace - textLeft + 1), area.height());
    painter.setPen(ContextExtension::t(this).textColor);
    painter.setFont(font());
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textArea.width()));
}

void FooterControl::retranslate() {
    setText(Localization::text(m_labelKey));
    setToolTip(Localization::text(m_tipKey));
}

void FooterControl::recolor() {
    setIcon(Icons::icon(m_iconName, faceIconSize, ContextExtension::t(this).iconColor));
    // The label's colour is read at paint time.
    update();
}

void FooterControl::openMenu(const QString& objectName, const std::vector<MenuItem>& items) {
    if (m_menu) {
        m_menu->close();
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(objectName);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (const MenuItem& item : items) {
        QAction* action = menu->addAction(item.text);
        action->setObjectName(item.objectName);
        action->setCheckable(true);
        action->setChecked(item.checked);
        group->addAction(action);
        if (item.checked) {
            menu->setActiveAction(action);
        }
        // connect() copies the function, so items need not outlive this call, and with this as
        // context the connection ends with the control. choose must not be empty, since calling an
        // empty std::function throws.
        connect(action, &QAction::triggered, this, item.choose);
    }
    m_menu = menu;
    // The height is right only once the items are in. A menu 90 high starts at -90 and so ends at
    // the control's top edge.
    menu->popup(mapToGlobal(QPoint(0, -menu->sizeHint().height())));
}
