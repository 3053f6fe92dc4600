#pragma once

#include "models/local_schemes.h"
#include "models/scheme.h"
#include "utils/apply_scheme_linux.h"

#include <QWidget>

class ConfigsProvider;
class SettingsProvider;
class Content;
class Footer;

// The main page: the scheme holders and the local store (whose listing starts at once), the
// three-panel body and the footer.
class HomePage : public QWidget {
    Q_OBJECT
public:
    HomePage(SettingsProvider& settings, ConfigsProvider& configs, QWidget* parent = nullptr);

    SchemeProvider& schemeProvider() { return m_scheme; }
    GesturePropProvider& gesturePropProvider() { return m_gestureProp; }
    LocalSchemesProvider& localSchemesProvider() { return m_localSchemes; }
    Content* content() const { return m_content; }
    Footer* footer() const { return m_footer; }

private:
    SchemeProvider m_scheme;
    GesturePropProvider m_gestureProp;
    LocalSchemesProvider m_localSchemes;
    SchemeApplyUtil m_applyUtil;
    Content* m_content;
    Footer* m_footer;
};
