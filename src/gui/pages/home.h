#pragma once

#include "models/local_schemes.h"
#include "models/local_schemes_model.h"
#include "models/scheme.h"
#include "models/scheme_actions.h"
#include "models/scheme_selection.h"
#include "utils/apply_scheme_linux.h"

#include <QWidget>

class Api;
class ConfigsProvider;
class Session;
class SettingsProvider;
class Content;
class Footer;

// The main page: the scheme holders and the local store (whose listing starts at once) with its
// model and selection, the three-panel body and the footer. The store's failures show here as
// error toasts.
class HomePage : public QWidget {
    Q_OBJECT
public:
    HomePage(SettingsProvider& settings, ConfigsProvider& configs, Api& api, Session& session,
             QWidget* parent = nullptr);

    SchemeProvider& schemeProvider() { return m_scheme; }
    GesturePropProvider& gesturePropProvider() { return m_gestureProp; }
    LocalSchemesProvider& localSchemesProvider() { return m_localSchemes; }
    SchemeSelection& schemeSelection() { return m_selection; }
    SchemeActions& schemeActions() { return m_actions; }
    Content* content() const { return m_content; }
    Footer* footer() const { return m_footer; }

    // The controls Tab stops at, in reading order: the local manager, the editor from top to
    // bottom, the market or account panel, the footer; within a panel by rows, left to right.
    // Only what is on screen counts (not a closed panel's content).
    QList<QWidget*> tabStops() const;
    // The keyboard starts in the list of schemes, or in the bindings when the list is closed.
    void focusFirstStop();

protected:
    bool focusNextPrevChild(bool next) override;

private:
    SchemeProvider m_scheme;
    GesturePropProvider m_gestureProp;
    LocalSchemesProvider m_localSchemes;
    LocalSchemesModel m_model;
    SchemeSelection m_selection;
    SchemeActions m_actions;
    SchemeApplyUtil m_applyUtil;
    Content* m_content;
    Footer* m_footer;
};
