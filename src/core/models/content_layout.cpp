#include "models/content_layout.h"

#include "extensions/compare_extension.h"
#include "extensions/string_not_null.h"
#include "models/configs.h"
#include "utils/helper.h"
#include "utils/secret_store.h"

#include <QPointer>

using namespace Qt::StringLiterals;

ContentLayoutProvider::ContentLayoutProvider(QObject* parent)
    : QObject(parent) {
    // The right panel starts on the market when no access token is stored, on the account
    // otherwise.
    m_value.currentIsMarket =
        !StringNotNull::notNull(H::instance().secretStore().value(PreferenceKeys::userAccessToken));
    SecretStore& secrets = H::instance().secretStore();
    if (!secrets.isLoaded(PreferenceKeys::userAccessToken)) {
        // Made before the token's read ended (or began): the right panel takes the side the
        // token calls for once it is known, unless a side was chosen in the meantime.
        secrets.whenLoaded(
            PreferenceKeys::userAccessToken, [self = QPointer<ContentLayoutProvider>(this)] {
                if (self && !self->m_sideChosen) {
                    const std::optional<QString> token =
                        H::instance().secretStore().value(PreferenceKeys::userAccessToken);
                    self->setProps({.currentIsMarket = !StringNotNull::notNull(token)});
                }
            });
    }
}

void ContentLayoutProvider::setProps(const Props& props) {
    bool changedAny = false;
    auto assign = [&changedAny](std::optional<bool>& field, const std::optional<bool>& value) {
        if (CompareExtension::diff(value, field)) {
            field = value;
            changedAny = true;
        }
    };
    assign(m_value.localManagerOpened, props.localManagerOpened);
    assign(m_value.marketOrMeOpened, props.marketOrMeOpened);
    assign(m_value.currentIsMarket, props.currentIsMarket);
    m_sideChosen = m_sideChosen || props.currentIsMarket.has_value();
    if (changedAny) {
        Q_EMIT changed();
    }
}

QString PreferredPanelsStatus::toString() const {
    const auto text = [](bool value) { return value ? u"true"_s : u"false"_s; };
    return u"PreferredPanelsStatus{localManagerPanelOpened: "_s + text(localManagerPanelOpened) +
           u", marketOrMePanelOpened: "_s + text(marketOrMePanelOpened) + u"}"_s;
}

void ContentLayoutProvider::openPanel(PanelType panel, int windowWidth) {
    const bool localManager = panel == PanelType::local_manager;
    if (windowWidth < 1460) {
        setProps({.localManagerOpened = localManager, .marketOrMeOpened = !localManager});
        return;
    }
    // Wide enough for both: the other panel keeps whatever state it has.
    if (localManager) {
        setProps({.localManagerOpened = true});
    } else {
        setProps({.marketOrMeOpened = true});
    }
}

PreferredPanelsStatus PreferredPanelsStatus::getPreferredPanelsStatus(int width) {
    if (width > 1460) {
        return {.localManagerPanelOpened = true, .marketOrMePanelOpened = true};
    }
    if (width >= 1060) {
        return {.localManagerPanelOpened = true, .marketOrMePanelOpened = false};
    }
    return {.localManagerPanelOpened = false, .marketOrMePanelOpened = false};
}
