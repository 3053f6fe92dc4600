#include "models/configs.h"

#include "extensions/compare_extension.h"
#include "extensions/shared_preferences_extenstion.h"
#include "extensions/string_not_null.h"
#include "utils/helper.h"
#include "utils/secret_store.h"

#include <QPointer>
#include <QSettings>
#include <algorithm>

namespace {

void writeThrough(const QString& key, const std::optional<QString>& value) {
    QSettings& store = H::instance().sp();
    if (StringNotNull::notNull(value)) {
        SharedPreferencesExtenstion::updateString(store, key, *value);
    } else {
        SharedPreferencesExtenstion::remove(store, key);
    }
}

} // namespace

Configs::Configs() {
    QSettings& store = H::instance().sp();
    // Read wider than int so that a damaged value beyond its range still clamps to an end.
    const std::optional<QString> mode =
        SharedPreferencesExtenstion::readString(store, PreferenceKeys::brightnessMode);
    bool isNumber = false;
    const qlonglong index = mode ? mode->trimmed().toLongLong(&isNumber, 10) : 0;
    m_brightnessMode =
        brightnessModeAt(isNumber ? static_cast<int>(std::clamp(index, -1LL, 3LL)) : 0);
    // The token belongs in the secret store only; a copy in the plain file (left by hand or by
    // an old build) is dropped rather than trusted.
    SharedPreferencesExtenstion::remove(store, PreferenceKeys::userAccessToken);

    setAppliedSchemeId(
        SharedPreferencesExtenstion::readString(store, PreferenceKeys::appliedSchemeId));
    // Taken as it is, never written back: while the read from the secret store is still under
    // way the value is absent, and writing that back would delete the stored token.
    m_accessToken = H::instance().secretStore().value(PreferenceKeys::userAccessToken);
    setEmail(SharedPreferencesExtenstion::readString(store, PreferenceKeys::userLoginEmail));
}

BrightnessMode Configs::brightnessModeAt(int index) {
    return static_cast<BrightnessMode>(std::clamp(index, static_cast<int>(BrightnessMode::system),
                                                  static_cast<int>(BrightnessMode::dark)));
}

void Configs::setAppliedSchemeId(const std::optional<QString>& value) {
    m_appliedSchemeId = value;
    writeThrough(PreferenceKeys::appliedSchemeId, value);
}

void Configs::setAccessToken(const std::optional<QString>& value) {
    m_accessToken = value;
    SecretStore& secrets = H::instance().secretStore();
    if (StringNotNull::notNull(value)) {
        secrets.write(PreferenceKeys::userAccessToken, *value);
    } else {
        secrets.remove(PreferenceKeys::userAccessToken);
    }
}

void Configs::setEmail(const std::optional<QString>& value) {
    m_email = value;
    writeThrough(PreferenceKeys::userLoginEmail, value);
}

ConfigsProvider::ConfigsProvider(QObject* parent)
    : QObject(parent) {
    SecretStore& secrets = H::instance().secretStore();
    if (secrets.isLoading(PreferenceKeys::userAccessToken)) {
        // Start-up does not wait for the secret store: the token joins the record when its read
        // ends. The store's cache also holds any token set here in the meantime, so it is the
        // value to take either way.
        secrets.load(PreferenceKeys::userAccessToken, [self = QPointer<ConfigsProvider>(this)] {
            if (!self) {
                return;
            }
            const std::optional<QString> token =
                H::instance().secretStore().value(PreferenceKeys::userAccessToken);
            if (token != self->accessToken()) {
                self->adoptAccessToken(token);
                Q_EMIT self->changed();
            }
        });
    }
}

void ConfigsProvider::setProps(const Props& props) {
    bool changedAny = false;
    if (props.brightnessMode && *props.brightnessMode != brightnessMode()) {
        setBrightnessMode(*props.brightnessMode);
        changedAny = true;
    }
    if (CompareExtension::diff(props.appliedSchemeId, appliedSchemeId())) {
        setAppliedSchemeId(props.appliedSchemeId);
        changedAny = true;
    }
    if (CompareExtension::diff(props.accessToken, accessToken())) {
        setAccessToken(props.accessToken);
        changedAny = true;
    }
    if (CompareExtension::diff(props.email, email())) {
        setEmail(props.email);
        changedAny = true;
    }
    if (changedAny) {
        Q_EMIT changed();
    }
}
