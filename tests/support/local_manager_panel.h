#pragma once

// Header-only: for tests that link the window's library.

#include "pages/local_manager.h"
#include "themes/theme.h"
#include "widgets/dde_button.h"

#include "support/wired_holders.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QSignalSpy>
#include <QTest>

// Everything the local manager panel reads and writes, with the panel itself, as the window
// wires them, and the ways a test looks at its rows and presses its buttons. The list model is
// checked by QAbstractItemModelTester for as long as the panel lives.
struct LocalManagerPanel : WiredHolders {
    LocalManager manager{holders};

    // The accent colour is the theme's: the desktop's accent when it gives one.
    explicit LocalManagerPanel(std::optional<Argb> accent = std::nullopt) {
        settings.setProps({.isDarkMode = false, .activeColor = accent});
        Theme::apply(Theme::resolve(BrightnessMode::light, false, accent));
        layout.setProps({.localManagerOpened = true});
        manager.resize(LocalManager::panelWidth, 500);
        manager.show();
    }

    // Waits until the store's first listing is shown and the start-up selection made.
    bool waitUntilReady() {
        if (selection.isReady()) {
            return true;
        }
        QSignalSpy ready(&selection, &SchemeSelection::ready);
        return ready.wait();
    }

    QListView* list() const { return manager.findChild<QListView*>(QStringLiteral("schemeList")); }
    DButton* button(const QString& name) const { return manager.findChild<DButton*>(name); }
    int rows() const { return model.rowCount(); }
    QVariant data(int row, int role) const { return model.data(model.index(row, 0), role); }
    QString name(int row) const { return data(row, Qt::DisplayRole).toString(); }
    QString path(int row) const { return data(row, LocalSchemesModel::PathRole).toString(); }
    bool applied(int row) const { return data(row, LocalSchemesModel::AppliedRole).toBool(); }
    bool selected(int row) const { return path(row) == manager.selectedItemPath(); }
    LocalManager::ItemIcon icon(int row) const {
        return LocalManager::_getItemIcon(*model.entryAt(model.index(row, 0))->scheme);
    }
    QColor background(int row) const { return manager._getItemBackgroundColor(row, path(row)); }
    QStringList names() const {
        QStringList result;
        for (int row = 0; row < rows(); ++row) {
            result << name(row);
        }
        return result;
    }
    int rowOfPath(const QString& wanted) const { return localSchemes.rowOfPath(wanted); }
    // Once the panel is ready, selects the scheme stored at the path; its row (-1 when the
    // panel never got ready).
    int select(const QString& wanted) {
        if (!waitUntilReady()) {
            return -1;
        }
        const int row = rowOfPath(wanted);
        clickRow(row);
        return row;
    }
    QPoint rowCentre(int row) const { return list()->visualRect(model.index(row, 0)).center(); }
    void clickRow(int row) const {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCentre(row));
    }
    void click(const QString& buttonName) const {
        QTest::mouseClick(button(buttonName), Qt::LeftButton);
        waitForApply();
    }
    // Applying reads and changes the desktop off the GUI thread: waits until that is done (or a
    // question is open). False when it never is.
    bool waitForApply() const {
        return QTest::qWaitFor([this] { return !manager.applyBusy(); });
    }
};
