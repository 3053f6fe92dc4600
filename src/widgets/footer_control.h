#pragma once

#include <QPointer>
#include <QToolButton>
#include <functional>
#include <vector>

class QMenu;

// The face shared by the footer's controls: an icon of size 20 in the theme's icon colour, a
// label and a tooltip from the text table, the hand cursor; both follow language and theme.
class FooterControl : public QToolButton {
    Q_OBJECT

public:
    FooterControl(const QString& objectName, const QString& iconName, const QString& labelKey,
                  const QString& tipKey, QWidget* parent = nullptr);

    // The menu while it is open.
    QMenu* popupMenu() const;

protected:
    struct MenuItem {
        QString text;
        QString objectName;
        bool checked;
        std::function<void()> choose;
    };
    // Opens a menu of exclusive checkable items above the control (the footer sits at the
    // bottom of the window); the checked item is the menu's initial one.
    void openMenu(const QString& objectName, const std::vector<MenuItem>& items);

private:
    void retranslate();
    void recolor();

    QString m_iconName;
    QString m_labelKey;
    QString m_tipKey;
    QPointer<QMenu> m_menu;
};
