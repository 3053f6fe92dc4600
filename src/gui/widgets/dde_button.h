#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QMargins>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPainter;
class FrostedBackdrop;

// The application's one button: a small frosted-glass box (the blurred window content behind it
// under a faint white gradient) with an icon or another control centred in it, a tooltip, and a
// border lit in the theme's accent colour while the pointer is over an enabled button or the
// keyboard has brought the focus to it.
//
// Being a QAbstractButton, it takes the focus by Tab, presses on Space, Enter and Return, is
// disabled through setEnabled(), and is a push button to screen readers, named by its tooltip or
// by the text set with setAccessibleNameKey(). Its tap is the `clicked` signal, which runs the
// action.
//
// The blurred window content comes from the window's FrostedBackdrop, shared by all its buttons;
// a button only asks for it at paint time, so it may change windows (an item view's index
// widget, a panel built before it is placed) at any time.
class DButton : public QAbstractButton {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    static constexpr QRgb idleBorder = 0xFF565656;
    static constexpr qreal cornerRadius = 8;
    static constexpr qreal borderWidth = 2;
    static constexpr qreal disabledOpacity = 0.4;
    // Room inside the widget under and beside the box for its faint shadow; the widget keeps
    // the button's full size.
    static constexpr qreal shadowBelow = 1.5;
    static constexpr qreal shadowBeside = shadowBelow / 2;

    // child is reparented into the box and centred inside padding. An absent onTap makes the
    // button do nothing.
    DButton(qreal width, qreal height, QWidget* child, Action onTap = {},
            std::optional<QMargins> padding = std::nullopt, QWidget* parent = nullptr);

    // A box showing a Material icon in the theme's icon colour; tooltipKey names its text in the
    // text table (empty: no tooltip; then name it with setAccessibleNameKey()).
    static DButton* withIcon(const QString& iconName, int iconSize, qreal width, qreal height,
                             const QString& tooltipKey, bool enabled, Action action,
                             QWidget* parent = nullptr);

    // The action buttons of the panels. A disabled one ignores taps and dims its icon.
    static DButton* add(bool enabled, Action action, QWidget* parent = nullptr);
    // "delete" is a C++ keyword.
    static DButton* delete_(bool enabled, Action action, QWidget* parent = nullptr);
    static DButton* duplicate(bool enabled, Action action, QWidget* parent = nullptr);
    static DButton* apply(Action action, QWidget* parent = nullptr);
    static DButton* paste(bool enabled, Action action, QWidget* parent = nullptr);
    static DButton* logout(Action action, QWidget* parent = nullptr);
    static DButton* upload(bool enabled, Action action, QWidget* parent = nullptr);
    static DButton* download(bool enabled, Action action, QWidget* parent = nullptr);
    static DButton* share(bool enabled, Action action, QWidget* parent = nullptr);
    static DButton* like(bool enabled, Action action, QWidget* parent = nullptr);
    // An author's own upload: out of the market, or deleted from it.
    static DButton* unshare(bool enabled, Action action, QWidget* parent = nullptr);
    static DButton* deleteUpload(bool enabled, Action action, QWidget* parent = nullptr);
    // Another's market entry to the market's operator.
    static DButton* report(bool enabled, Action action, QWidget* parent = nullptr);
    // Hosts a drop-down; the box itself takes no taps and no focus, the drop-down handles them.
    static DButton* dropdown(QComboBox* box, qreal width = 60, QWidget* parent = nullptr);

    // The button's look (shadow, blurred window behind, gradient, border) painted into `rect` of
    // `host`, the widget the painter paints on: for item delegates that draw buttons into cells.
    // lit gives the accent border.
    static void paintLook(QPainter& painter, const QRectF& rect, const QWidget* host, bool hovering,
                          bool lit);

    // Re-arms the button: enabled or not (a disabled one dims its icon and ignores taps, keys
    // and the focus), and the action a tap runs.
    void setAction(bool enabled, Action action);
    void setOnTap(Action onTap);
    // Shows another Material icon (icon buttons only).
    void setIconName(const QString& iconName);
    // The text table key of the name screen readers announce, for a button without a tooltip
    // (a tooltip's text is the name otherwise). Follows the language.
    void setAccessibleNameKey(const QString& key);
    // The text table key of the tooltip (and so of the name, without an accessible name key).
    // Follows the language.
    void setTooltipKey(const QString& key);

    QSize sizeHint() const override;

    qreal boxWidth() const { return m_width; }
    // A new outer width (a drop-down's box in a table column that narrows or widens).
    void setBoxWidth(qreal width);
    // A toggle that the owner sets (a liked scheme's like): screen readers hear it pressed.
    // A tap does not change it; the owner does, once the action has taken effect.
    void setPressed(bool pressed);
    qreal boxHeight() const { return m_height; }
    QWidget* child() const { return m_child; }
    bool hovering() const { return m_hovering; }
    bool isDropdown() const { return m_isDropdown; }
    bool hasTap() const { return static_cast<bool>(m_onTap) && !m_isDropdown && isEnabled(); }
    qreal iconOpacity() const { return isEnabled() ? 1.0 : disabledOpacity; }
    const QString& iconName() const { return m_iconName; }
    const QString& tooltipKey() const { return m_tooltipKey; }
    const QString& accessibleNameKey() const { return m_accessibleNameKey; }
    // True while the focus came by keyboard and stays: the border is lit then too.
    bool showsFocus() const;
    QColor borderColor() const;
    // True once the blurred window content behind the box is there to be drawn.
    bool hasBackdrop() const;

protected:
    void nextCheckState() override {}
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runAction();
    void retranslate();
    void refreshIcon();
    void iconChanged();
    bool lit() const;
    void hideFromBackdrops(QWidget* widget);
    // The window's backdrop, followed for its new pictures; null while the button is a window.
    FrostedBackdrop* followBackdrop();

    qreal m_width;
    qreal m_height;
    QWidget* m_child;
    Action m_onTap;
    bool m_isDropdown;
    bool m_hovering = false;
    bool m_keyboardFocus = false;
    QString m_tooltipKey;
    QString m_accessibleNameKey;
    QLabel* m_iconLabel = nullptr;
    QString m_iconName;
    int m_iconSize = 0;
    // Icons are drawn only for a button that is shown (or about to be).
    bool m_iconStale = true;
    QPointer<FrostedBackdrop> m_backdrop;
    // Where the button was last painted in its window: a change means it moved.
    std::optional<QPoint> m_paintedAt;
};
