#pragma once

#include "utils/notificator.h"

// The alert dialog of the window: a QMessageBox without an icon, opened asynchronously and
// window-modal over the application's window (the top context's window), active or not. The answer
// is delivered once, when the box closes:
// - the first (or only) caption's button gives AlertButton::positive;
// - the second caption's button gives AlertButton::negative;
// - Escape or the window's close button give AlertButton::other. Dismissing is not an answer:
//   callers act on "no" (ignoring an update, uploading without sharing), and those must not
//   happen because the user merely got rid of the box.
class AlertImplQt : public AlertImpl {
public:
    void showConfirm(const QString& windowTitle, const QString& text,
                     const QString& positiveButtonTitle, const QString& negativeButtonTitle,
                     AlertCallback done) override;
    void showAlert(const QString& windowTitle, const QString& text, const QString& buttonTitle,
                   AlertCallback done) override;
    void showCautiousConfirm(const QString& windowTitle, const QString& text,
                             const QString& positiveButtonTitle, const QString& negativeButtonTitle,
                             AlertCallback done) override;
};
