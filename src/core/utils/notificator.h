#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

// The button the user pressed in a question or notice.
enum class AlertButton { positive, negative, neutral, other };

using AlertCallback = std::function<void(AlertButton)>;

class QObject;

enum class ToastKind { error, success, info };

// A button on a toast that undoes what the toast reports: its caption, and what it does.
// Pressing it runs the action once and closes the toast.
struct ToastAction {
    QString label;
    std::function<void()> run;
    // When given, the toast goes as soon as this object is destroyed: whoever keeps what the
    // button would undo ends the offer by deleting it, so that no toast offers what can no
    // longer be done.
    QObject* lifetime = nullptr;
};

// Shows toasts: installed by the window, so that code without widgets can still show them.
class ToastImpl {
public:
    virtual ~ToastImpl() = default;
    // Over the window that the context belongs to (the top context kept by H when it is null).
    virtual void show(ToastKind kind, QObject* context, const QString& title,
                      const std::optional<QString>& description) = 0;
    // The same with a button; an implementation that has no buttons shows the toast without it
    // (the action stays reachable in its other ways, such as a shortcut).
    virtual void showWithAction(ToastKind kind, QObject* context, const QString& title,
                                const std::optional<QString>& description,
                                const ToastAction& action) {
        Q_UNUSED(action);
        show(kind, context, title, description);
    }
};

// The desktop's alert dialog behind one small interface, so that nothing else talks to the
// dialog component and tests can answer questions themselves. Answers arrive later, through the
// callback, on the event loop; callers never wait in a nested loop.
class AlertImpl {
public:
    virtual ~AlertImpl() = default;
    virtual void showConfirm(const QString& windowTitle, const QString& text,
                             const QString& positiveButtonTitle, const QString& negativeButtonTitle,
                             AlertCallback done) = 0;
    virtual void showAlert(const QString& windowTitle, const QString& text,
                           const QString& buttonTitle, AlertCallback done) = 0;
    // A question whose default button (the one a reflexive Enter presses) is the negative
    // answer, the one that changes nothing. Dialogs without default buttons ask as showConfirm.
    virtual void showCautiousConfirm(const QString& windowTitle, const QString& text,
                                     const QString& positiveButtonTitle,
                                     const QString& negativeButtonTitle, AlertCallback done) {
        showConfirm(windowTitle, text, positiveButtonTitle, negativeButtonTitle, std::move(done));
    }
};

class Notificator {
public:
    // Installs the dialog implementation (the window installs its own at start-up).
    static void setAlertImpl(std::shared_ptr<AlertImpl> impl);
    static AlertImpl* alertImpl();

    // A two-button question. Captions default to "str.yes" and "str.no", looked up now.
    // Throws std::logic_error when no dialog implementation is installed: the caller's action
    // then does not run.
    static void showConfirm(const QString& title, const QString& description, AlertCallback done,
                            const std::optional<QString>& positiveButtonTitle = std::nullopt,
                            const std::optional<QString>& negativeButtonTitle = std::nullopt);
    // The same, for a question whose positive answer is hard to take back (ending the desktop
    // session): Enter gives the negative answer.
    static void showCautiousConfirm(const QString& title, const QString& description,
                                    AlertCallback done, const QString& positiveButtonTitle,
                                    const QString& negativeButtonTitle);
    // A one-button notice captioned "str.ok".
    static void showAlert(const QString& title, const QString& description, AlertCallback done);

    // Installs the toast implementation (the window installs its own at start-up).
    static void setToastImpl(std::shared_ptr<ToastImpl> impl);

    // Toasts over the window that the context belongs to (the top context kept by H when the
    // context is null). They are shown at once and dismiss themselves. Without a window (no
    // implementation installed) the message is printed as a diagnostic line instead.
    static void error(QObject* context, const QString& title,
                      const std::optional<QString>& description = std::nullopt);
    static void success(QObject* context, const QString& title,
                        const std::optional<QString>& description = std::nullopt);
    static void info(QObject* context, const QString& title,
                     const std::optional<QString>& description = std::nullopt);
    // A toast with a button (Undo), which stays a while longer so that it can be reached.
    static void withAction(ToastKind kind, QObject* context, const QString& title,
                           const std::optional<QString>& description, const ToastAction& action);
};
