/*
 * Merges partial appearance updates into the held settings and emits changed() at most once per
 * call, after both fields are stored.
 */
#include "models/settings.h"

#include "extensions/compare_extension.h"

SettingsProvider::SettingsProvider(QObject* parent)
    : QObject(parent) {}

void SettingsProvider::setProps(const Props& props) {
    bool changedAny = false;
    // Setting the same mode again leaves changedAny false.
    if (props.isDarkMode && props.isDarkMode != m_value.isDarkMode) {
        m_value.isDarkMode = props.isDarkMode;
        changedAny = true;
    }
    if (CompareExtension::diff(props.activeColor, m_value.activeColor)) {
        m_value.activeColor = props.activeColor;
        changedAny = true;
    }
    if (changedAny) {
        Q_EMIT changed();
    }
}
