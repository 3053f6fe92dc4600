#pragma once

#include "models/content_layout.h"
#include "models/holders.h"
#include "models/scheme.h"
#include "models/scheme_list_refresh_key.h"

#include <QWidget>
#include <optional>

class SlidingPanel;
class PanelShadow;
class LocalManager;
class GestureEditor;
class MarketOrMe;

// The three-panel body: the local scheme manager, the gesture editor and the market or account
// panel. The side panels open and close with the window width, and the user can open or close
// them until the width changes again.
class Content : public QWidget {
    Q_OBJECT
public:
    Content(const PageHolders& page, QWidget* parent = nullptr);

    // What every panel of the body is given.
    const Holders& holders() const { return m_holders; }

    ContentLayoutProvider& contentLayoutProvider() { return m_layout; }
    CopiedGesturePropProvider& copiedGesturePropProvider() { return m_copied; }
    SchemeListRefreshKeyProvider& schemeListRefreshKeyProvider() { return m_refreshKey; }
    SlidingPanel* localManagerPanel() const { return m_leftPanel; }
    SlidingPanel* marketOrMePanel() const { return m_rightPanel; }
    PanelShadow* localManagerShadow() const { return m_leftShadow; }
    PanelShadow* marketOrMeShadow() const { return m_rightShadow; }
    LocalManager* localManager() const { return m_localManager; }
    GestureEditor* gestureEditor() const { return m_editor; }
    MarketOrMe* marketOrMe() const { return m_marketOrMe; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void followLayout(bool animate);

    ContentLayoutProvider m_layout;
    CopiedGesturePropProvider m_copied;
    SchemeListRefreshKeyProvider m_refreshKey;
    const Holders m_holders;
    LocalManager* m_localManager;
    GestureEditor* m_editor;
    MarketOrMe* m_marketOrMe;
    SlidingPanel* m_leftPanel;
    SlidingPanel* m_rightPanel;
    PanelShadow* m_leftShadow;
    PanelShadow* m_rightShadow;
    std::optional<int> m_recordedWidth;
};
