/*
 * Both show calls append to one list in the order they arrive, so a test can check sequence as
 * well as content; nothing is displayed or removed here.
 */
#pragma once

#include "utils/notificator.h"

#include <QString>
#include <optional>
#include <vector>

// Records the toasts shown, for tests without a window.
class FakeToasts : public ToastImpl {
public:
    struct Toast {
        ToastKind kind;
        QString title;
        std::optional<QString> description;
        // Only for a toast with a button.
        std::optional<ToastAction> action;
    };

    void show(ToastKind kind, QObject*, const QString& title,
              const std::optional<QString>& description) override {
        // The empty action tells a plain toast from one with a button; the QObject is not
        // recorded.
        toasts.push_back({kind, title, description, std::nullopt});
    }

    void showWithAction(ToastKind kind, QObject*, const QString& title,
                        const std::optional<QString>& description,
                        const ToastAction& action) override {
        toasts.push_back({kind, title, description, action});
    }

    std::vector<Toast> toasts;
};
