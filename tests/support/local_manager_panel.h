#pragma once

// Header-only: for tests that link the window's library.

#include "models/configs.h"
#include "models/content_layout.h"
#include "models/local_schemes.h"
#include "models/scheme.h"
#include "models/settings.h"
#include "pages/local_manager.h"
#include "utils/apply_scheme_linux.h"
#include "widgets/dde_button.h"

#include <QListView>
#include <QTest>

// Everything the local manager panel reads and writes, with the panel itself, as the window
// wires them, and the ways a test looks at its rows and presses its buttons.
struct LocalManagerPanel {
    SettingsProvider settings;
    ConfigsProvider configs;
    SchemeProvider scheme;
    GesturePropProvider gestureProp;
    LocalSchemesProvider localSchemes;
    ContentLayoutProvider layout;
    SchemeApplyUtil applyUtil;
    LocalManager manager{localSchemes, scheme, gestureProp, configs, layout, settings, applyUtil};

    explicit LocalManagerPanel(std::optional<Argb> accent = std::nullopt) {
        settings.setProps({.isDarkMode = false, .activeColor = accent});
        layout.setProps({.localManagerOpened = true});
        manager.resize(LocalManager::panelWidth, 500);
        manager.show();
    }

    QListView* list() const { return manager.findChild<QListView*>(QStringLiteral("schemeList")); }
    QAbstractItemModel* model() const { return list()->model(); }
    DButton* button(const QString& name) const { return manager.findChild<DButton*>(name); }
    int rows() const { return model()->rowCount(); }
    QVariant data(int row, int role) const { return model()->data(model()->index(row, 0), role); }
    QString name(int row) const { return data(row, Qt::DisplayRole).toString(); }
    QString path(int row) const { return data(row, LocalManager::PathRole).toString(); }
    QStringList names() const {
        QStringList result;
        for (int row = 0; row < rows(); ++row) {
            result << name(row);
        }
        return result;
    }
    int rowOfPath(const QString& wanted) const {
        for (int row = 0; row < rows(); ++row) {
            if (path(row) == wanted) {
                return row;
            }
        }
        return -1;
    }
    QPoint rowCentre(int row) const { return list()->visualRect(model()->index(row, 0)).center(); }
    void clickRow(int row) const {
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, rowCentre(row));
    }
    void click(const QString& buttonName) const {
        QTest::mouseClick(button(buttonName), Qt::LeftButton);
    }
};
