#pragma once

// Header-only: for tests that link the window's library.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

// The open message box, wherever the platform put it.
inline QMessageBox* openMessageBox() {
    if (auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        return modal;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

inline QAbstractButton* buttonCaptioned(QMessageBox* box, const QString& caption) {
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == caption) {
            return button;
        }
    }
    return nullptr;
}
