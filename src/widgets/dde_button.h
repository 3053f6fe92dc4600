#pragma once

#include <QColor>
#include <QImage>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPainter;
class SettingsProvider;

// The application's one button: a small frosted-glass box (the blurred window content behind it
// under a faint white gradient) with an icon or another control centred in it, a tooltip, and a
// border lit in the desktop's accent colour while the pointer is over an enabled button.
//
// The accent colour comes from the SettingsProvider that the root registers once with
// setSettingsSource(); it is read at paint time, so a changed accent shows at the next hover.
// Without a registered holder, or while it knows no accent, the default accent is used.
class DButton : public QWidget {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    static constexpr QRgb defaultAccent = 0xFF0069CC;
    static constexpr QRgb idleBorder = 0xFF565656;
    static constexpr int blurRadius = 12;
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
    // text table (empty: no tooltip).
    static DButton* withIcon(const QString& iconName, int iconSize, qreal width, qreal height,
                             const QString& tooltipKey, bool enabled, Action action,
                             QWidget* parent = nullptr);

    // The action buttons of the panels. A disabled one drops its action and dims its icon.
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
    // Hosts a drop-down; the box itself takes no taps, the drop-down handles them.
    static DButton* dropdown(QComboBox* box, qreal width = 60, QWidget* parent = nullptr);

    // The holder whose accent colour lights the border of hovered buttons (the root's).
    static void setSettingsSource(SettingsProvider* settings);

    // Re-arms an icon button: enabled takes the action and draws the icon opaque, disabled drops
    // it and dims the icon.
    void setAction(bool enabled, Action action);
    void setOnTap(Action onTap);
    // Shows another Material icon (icon buttons only).
    void setIconName(const QString& iconName);

    qreal boxWidth() const { return m_width; }
    qreal boxHeight() const { return m_height; }
    QWidget* child() const { return m_child; }
    bool hovering() const { return m_hovering; }
    bool hasTap() const { return static_cast<bool>(m_onTap) && !m_isDropdown; }
    qreal iconOpacity() const { return m_iconOpacity; }
    const QString& tooltipKey() const { return m_tooltipKey; }
    QColor borderColor() const;
    // True once the blurred window content behind the box is there to be drawn.
    bool hasBackdrop() const { return !m_backdrop.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setTooltipKey(const QString& key);
    void retranslate();
    void refreshIcon();
    void hideFromBackdrops(QWidget* widget);
    // The backdrop is rendered from the window outside of any paint event (a window cannot be
    // rendered while one of its widgets is painting) and kept until the button's place in the
    // window or the theme changes.
    void scheduleBackdrop();
    void refreshBackdrop();
    void paintShadow(QPainter& painter, const QRectF& outer);

    qreal m_width;
    qreal m_height;
    QWidget* m_child;
    Action m_onTap;
    bool m_isDropdown = false;
    bool m_hovering = false;
    bool m_pressed = false;
    QString m_tooltipKey;
    QLabel* m_iconLabel = nullptr;
    QString m_iconName;
    int m_iconSize = 0;
    qreal m_iconOpacity = 1.0;
    // The window's content under the box and a blur radius around it, blurred, and where it
    // goes in this button's coordinates.
    QImage m_backdrop;
    QRectF m_backdropTarget;
    QPoint m_backdropOrigin;
    QSize m_backdropWindowSize;
    bool m_backdropStale = true;
    bool m_backdropQueued = false;
};
