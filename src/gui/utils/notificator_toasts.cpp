/*
 * Finds a widget for each toast and hands it to Toast, with or without an action button.
 */
#include "utils/helper.h"
#include "utils/notificator.h"
#include "widgets/toast.h"

#include <QApplication>
#include <QWidget>

namespace {

// Tries the context itself, then the top context, then the active window. A null context or one
// that is not a widget fails the cast and moves on to the next choice.
QWidget* targetOf(QObject* context) {
    // Callers without a widget at hand (the store, the market client) use the window's root.
    auto* target = qobject_cast<QWidget*>(context);
    if (!target && H::instance().hasTopContext()) {
        target = qobject_cast<QWidget*>(H::instance().topContext());
    }
    if (!target) {
        target = QApplication::activeWindow();
    }
    return target;
}

} // namespace

void ToastImplQt::show(ToastKind kind, QObject* context, const QString& title,
                       const std::optional<QString>& description) {
    // With no widget to be found, the toast is dropped silently.
    if (QWidget* target = targetOf(context)) {
        Toast::show(kind, target, title, description);
    }
}

void ToastImplQt::showWithAction(ToastKind kind, QObject* context, const QString& title,
                                 const std::optional<QString>& description,
                                 const ToastAction& action) {
    if (QWidget* target = targetOf(context)) {
        Toast::show(kind, target, title, description, action);
    }
}
