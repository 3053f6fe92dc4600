/*
 * Puts the gesture editor between two sliding side panels and keeps the state that all three
 * share. The layout provider decides which side panels are open: a resize writes the status
 * preferred for the window's width into it, and its change signal moves the panels through
 * followLayout. The first resize does this at once and without animation, later ones on the next
 * turn of the event loop.
 */
#include "pages/content.h"

#include "pages/gesture_editor.h"
#include "pages/local_manager.h"
#include "pages/market_or_me.h"
#include "utils/guard.h"
#include "widgets/panel_shadow.h"
#include "widgets/sliding_panel.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QTimer>

using namespace Qt::StringLiterals;

// m_holders is built from the three providers declared before it in the class, so they exist by
// then. That order of members has to stay.
Content::Content(const PageHolders& page, QWidget* parent)
    : QWidget(parent)
    , m_holders{page, m_layout, m_copied, m_refreshKey} {
    setObjectName(u"Content"_s);
    m_localManager = new LocalManager(m_holders);
    m_editor = new GestureEditor(m_holders, this);
    m_marketOrMe = new MarketOrMe(m_holders, this);
    m_leftPanel =
        new SlidingPanel(m_localManager, LocalManager::panelWidth, SlidingPanel::Pin::right, this);
    m_leftPanel->setObjectName(u"localManagerPanel"_s);
    m_rightPanel =
        new SlidingPanel(m_marketOrMe, MarketOrMe::panelWidth, SlidingPanel::Pin::left, this);
    m_rightPanel->setObjectName(u"marketOrMePanel"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_leftPanel);
    row->addWidget(m_editor, 1);
    row->addWidget(m_rightPanel);
    // Open panels lie above the editor and cast their shadows onto it.
    m_leftShadow = new PanelShadow(m_leftPanel, PanelShadow::Side::right, this);
    m_leftShadow->setObjectName(u"localManagerShadow"_s);
    m_rightShadow = new PanelShadow(m_rightPanel, PanelShadow::Side::left, this);
    m_rightShadow->setObjectName(u"marketOrMeShadow"_s);
    connect(&m_layout, &ContentLayoutProvider::changed, this, [this] { followLayout(true); });
}

void Content::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int width = window()->width();
    const PreferredPanelsStatus preferred = PreferredPanelsStatus::getPreferredPanelsStatus(width);
    if (!m_recordedWidth) {
        // The layout takes the preferred status of the width the window first has.
        m_recordedWidth = width;
        m_layout.setProps({.localManagerOpened = preferred.localManagerPanelOpened,
                           .marketOrMeOpened = preferred.marketOrMePanelOpened});
        followLayout(false);
        return;
    }
    // A resize that changes the height alone leaves the panels as the user last set them: going
    // from 1200x800 to 1200x900 does nothing here.
    if (*m_recordedWidth != width) {
        m_recordedWidth = width;
        // Not while the layout is being redone: the holder changes on the next turn.
        QTimer::singleShot(0, this, [this, preferred] {
            Guard::run("Following the window's width", [&] {
                m_layout.setProps({.localManagerOpened = preferred.localManagerPanelOpened,
                                   .marketOrMeOpened = preferred.marketOrMePanelOpened});
            });
        });
    }
}

void Content::followLayout(bool animate) {
    // A panel whose state is not set yet counts as closed.
    m_leftPanel->setOpened(m_layout.value().localManagerOpened.value_or(false), animate);
    m_rightPanel->setOpened(m_layout.value().marketOrMeOpened.value_or(false), animate);
}
