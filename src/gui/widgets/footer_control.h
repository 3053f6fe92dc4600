#pragma once

#include <QPointer>
#include <QToolButton>
#include <functional>
#include <vector>

class QMenu;

// The face shared by the footer's controls: an icon of size 20 in the theme's icon colour, a
// label and a tooltip from the text table, the hand cursor; both follow language and theme.
// The face is drawn here rather than by the style, which puts its own spacing between icon and
// text: the label has exactly labelSpace on either side.
class FooterControl : public QToolButton {
    Q_OBJECT

public:
    FooterControl(const QString& objectName, const QString& iconName, const QString& labelKey,
                  const QString& tipKey, QWidget* parent = nullptr);

    static constexpr int faceIconSize = 20;
    static constexpr int labelSpace = 3;

    // The menu while it is open.
    QMenu* popupMenu() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The label's width as the face lays it out.
    int labelWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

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
