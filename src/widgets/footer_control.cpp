/*
 * Draws a footer button from a text key, a tip key and an icon name, and opens popup menus on
 * behalf of subclasses. The constructor draws the face once, then ties retranslate() and recolor()
 * to the language and theme signals. Subclasses pass openMenu() their items, each with the
 * callback to run when it is chosen.
 */
#include "widgets/footer_control.h"

#include "themes/theme.h"
#include "utils/localization.h"
#include "widgets/icons.h"

#include <QActionGroup>
#include <QMenu>

namespace {

constexpr int faceIconSize = 20;

} // namespace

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
    retranslate();
    recolor();
    connect(&Localization::instance(), &Localization::localeChanged, this,
            &FooterControl::retranslate);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &FooterControl::recolor);
}

// Null before the first opening and again once a closed menu has been deleted, since the QPointer
// clears itself.
QMenu* FooterControl::popupMenu() const {
    return m_menu;
}

void FooterControl::retranslate() {
    setText(Localization::text(m_labelKey));
    setToolTip(Localization::text(m_tipKey));
}

void FooterControl::recolor() {
    setIcon(Icons::icon(m_iconName, faceIconSize, ContextExtension::t(this).iconColor));
}

void FooterControl::openMenu(const QString& objectName, const std::vector<MenuItem>& items) {
    // Closes an earlier menu that still exists, so that m_menu can be pointed at the new one.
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
        // The connection holds its own copy of the callback, so items need not outlive this call.
        connect(action, &QAction::triggered, this, item.choose);
    }
    m_menu = menu;
    // The height is asked for after all actions are added. A menu 90 pixels high starts 90 above
    // the control's top edge and so ends at that edge.
    menu->popup(mapToGlobal(QPoint(0, -menu->sizeHint().height())));
}
