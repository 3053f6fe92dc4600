#pragma once

#include "utils/notificator.h"

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <functional>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QTimer;
class QVariantAnimation;
class QPushButton;
class QToolButton;

// A short-lived card over the top of a window. It slides in from above, stays for a while,
// slides out again and deletes itself; several toasts of one window stack downwards.
//
// Child object names: "toastIcon", "toastTitle", "toastDescription" (only with a description),
// "toastAction" (only with an action) and "toastClose"; the toast itself is "toast".
class Toast : public QFrame {
    Q_OBJECT

public:
    using Kind = ToastKind;

    static constexpr int defaultSlideMs = 300;
    static constexpr int defaultDisplayMs = 3000;
    // A toast with a button stays this many times as long, and while the pointer or the focus
    // is on it, so that the button can be reached.
    static constexpr int actionDisplayFactor = 3;
    static constexpr int iconSize = 20;
    static constexpr int cornerRadius = 20;

    // Builds the toast over context's top-level window and shows it at once.
    static Toast* show(Kind kind, QWidget* context, const QString& title,
                       const std::optional<QString>& description = std::nullopt,
                       const std::optional<ToastAction>& action = std::nullopt);

    static QColor kindColor(Kind kind);
    static QString iconName(Kind kind);
    // The circle behind the icon: the kind colour with its HSL lightness raised by 0.4 on a dark
    // theme and 0.1 on a light one, capped at 1.0; hue, saturation and alpha stay.
    static QColor iconBackgroundColor(const QColor& kindColor, bool dark);

    // The window's toasts stack below this widget while it is shown (the bindings table's
    // heading, which the user reads what a toast is about against).
    static void keepClear(QWidget* widget);

    // Tests shorten the animation and the display time; 0 restores the defaults.
    static void setTimingForTesting(int slideMs, int displayMs);

    Kind kind() const { return m_kind; }
    QColor iconBackground() const { return m_iconBackground; }
    bool isLeaving() const { return m_phase == Phase::leaving; }
    // Slides out now and deletes itself afterwards (the close button does this).
    void dismiss();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Phase { entering, shown, leaving };

    Toast(Kind kind, QWidget* window, const QString& title,
          const std::optional<QString>& description, const std::optional<ToastAction>& action);
    int _displayMs() const;
    // The display time runs only while neither the pointer nor the focus is on the toast.
    void _holdWhileUsed();
    void _slideTo(const QPoint& target);
    void _onSlideFinished();
    int _width() const;
    // As tall as the texts wrapped at the toast's width.
    void _fitHeight();
    // Tells screen readers the toast's text, wherever the focus is.
    void _announce();
    bool _shows(Kind kind, const QString& title, const std::optional<QString>& description) const;
    // Places the window's toasts one below the other, oldest at the top.
    static void _layoutStack(QWidget* window);

    Kind m_kind;
    QString m_title;
    std::optional<QString> m_description;
    Phase m_phase = Phase::entering;
    QColor m_background;
    QColor m_iconBackground;
    QLabel* m_icon = nullptr;
    QToolButton* m_close = nullptr;
    QPushButton* m_action = nullptr;
    std::function<void()> m_run;
    QVariantAnimation* m_iconPop = nullptr;
    QPropertyAnimation* m_slide = nullptr;
    QTimer* m_displayTimer = nullptr;
};

// Notificator's toasts as Toast widgets: installed by the window at start-up.
class ToastImplQt : public ToastImpl {
public:
    void show(ToastKind kind, QObject* context, const QString& title,
              const std::optional<QString>& description) override;
    void showWithAction(ToastKind kind, QObject* context, const QString& title,
                        const std::optional<QString>& description,
                        const ToastAction& action) override;
};
