#include "utils/helper.h"
#include "utils/notificator.h"
#include "widgets/toast.h"

#include <QApplication>
#include <QWidget>

void ToastImplQt::show(ToastKind kind, QObject* context, const QString& title,
                       const std::optional<QString>& description) {
    // Callers without a widget at hand (the store, the market client) use the window's root.
    auto* target = qobject_cast<QWidget*>(context);
    if (!target && H::instance().hasTopContext()) {
        target = qobject_cast<QWidget*>(H::instance().topContext());
    }
    if (!target) {
        target = QApplication::activeWindow();
    }
    if (!target) {
        return;
    }
    Toast::show(kind, target, title, description);
}
