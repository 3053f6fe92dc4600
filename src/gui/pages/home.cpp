#include "pages/home.h"

#include "models/holders.h"
#include "pages/content.h"
#include "pages/footer.h"
#include "utils/notificator.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

HomePage::HomePage(SettingsProvider& settings, ConfigsProvider& configs, Api& api, Session& session,
                   QWidget* parent)
    : QWidget(parent)
    , m_model(m_localSchemes, configs)
    , m_selection(m_model, configs, m_scheme, m_gestureProp)
    , m_actions(m_selection, m_gestureProp) {
    setObjectName(u"HomePage"_s);
    connect(&m_localSchemes, &LocalSchemesProvider::failed, this,
            [this](const QString& title, const QString& detail) {
                Notificator::error(this, title, detail);
            });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_content = new Content(PageHolders{settings, configs, m_scheme, m_gestureProp, m_localSchemes,
                                        m_model, m_selection, m_actions, m_applyUtil, api, session},
                            this);
    m_footer = new Footer(configs, api, this);
    layout->addWidget(m_content, 1);
    layout->addWidget(m_footer);
}
