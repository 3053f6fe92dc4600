#pragma once

#include <QAccessible>
#include <QAccessibleWidget>
#include <QString>

// Gives the widgets of class T the role R for screen readers, where Qt's generic interface
// would call them a filler. Installed once per class, before the first widget is read.
template <typename T, QAccessible::Role R>
void installAccessibleRole() {
    static const bool installed = [] {
        QAccessible::installFactory(
            [](const QString& className, QObject* object) -> QAccessibleInterface* {
                if (className != QLatin1StringView(T::staticMetaObject.className())) {
                    return nullptr;
                }
                auto* widget = qobject_cast<T*>(object);
                return widget ? new QAccessibleWidget(widget, R) : nullptr;
            });
        return true;
    }();
    Q_UNUSED(installed);
}
