#include "utils/helper.h"
#include "utils/notificator.h"
#include "widgets/toast.h"

#include <QWidget>

namespace {

Toast* showToast(Toast::Kind kind, QWidget* context, const QString& title,
                 const std::optional<QString>& description) {
    // Callers without a widget at hand (the market client) use the window's root.
    QWidget* target = context ? context : qobject_cast<QWidget*>(H::instance().topContext());
    return Toast::show(kind, target, title, description);
}

} // namespace

Toast* Notificator::error(QWidget* context, const QString& title,
                          const std::optional<QString>& description) {
    return showToast(Toast::Kind::error, context, title, description);
}

Toast* Notificator::success(QWidget* context, const QString& title,
                            const std::optional<QString>& description) {
    return showToast(Toast::Kind::success, context, title, description);
}

Toast* Notificator::info(QWidget* context, const QString& title,
                         const std::optional<QString>& description) {
    return showToast(Toast::Kind::info, context, title, description);
}
