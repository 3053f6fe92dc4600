#pragma once

// Header-only: for tests that link the window's library.

#include "widgets/footer_control.h"

#include <QMenu>
#include <QTest>

// Opens a footer control's menu with a click, as a user would; null when none opened.
inline QMenu* openFooterMenu(FooterControl* control) {
    QTest::mouseClick(control, Qt::LeftButton);
    QMenu* menu = control->popupMenu();
    if (menu) {
        [[maybe_unused]] const bool exposed = QTest::qWaitForWindowExposed(menu);
    }
    return menu;
}
