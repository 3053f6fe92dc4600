#include "pages/home.h"

#include "pages/content.h"
#include "pages/footer.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

HomePage::HomePage(SettingsProvider& settings, ConfigsProvider& configs, QWidget* parent)
    : QWidget(parent) {
    setObjectName(u"HomePage"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_content = new Content(
        Content::Holders{settings, configs, m_scheme, m_gestureProp, m_localSchemes, m_applyUtil},
        this);
    m_footer = new Footer(configs, m_localSchemes, this);
    layout->addWidget(m_content, 1);
    layout->addWidget(m_footer);
}
