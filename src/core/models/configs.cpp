#include "models/configs.h"

#include "extensions/compare_extension.h"
#include "extensions/shared_preferences_extenstion.h"
#include "extensions/string_not_null.h"
#include "utils/file_io.h"
#include "utils/folder_watch.h"
#include "utils/helper.h"
#include "utils/secret_store.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSettings>
#include <algorithm>

namespace {

// True when the store holds the value afterwards.
bool writeThrough(const QString& key, const std::optional<QString>& value) {
    QSettings& store = H::instance().sp();
    if (StringNotNull::notNull(value)) {
        SharedPreferencesExtenstion::updateString(store, key, *value);
    } else {
        SharedPreferencesExtenstion::remove(store, key);
    }
    return store.status() == QSettings::NoError;
}

} // namespace

BrightnessMode Configs::brightnessModeAt(int index) {
    return static_cast<BrightnessMode>(std::clamp(index, static_cast<int>(BrightnessMode::system),
                                                  static_cast<int>(BrightnessMode::dark)));
}

ConfigsProvider::ConfigsProvider(QObject* parent)
    : QObject(parent) {
    QSettings& store = H::instance().sp();
    // Read wider than int so that a damaged value beyond its range still clamps to an end.
    const std::optional<QString> mode =
        SharedPreferencesExtenstion::readString(store, PreferenceKeys::brightnessMode);
    bool isNumber = false;
    const qlonglong index = mode ? mode->trimmed().toLongLong(&isNumber, 10) : 0;
    m_value.brightnessMode =
        Configs::brightnessModeAt(isNumber ? static_cast<int>(std::clamp(index, -1LL, 3LL)) : 0);
    // The token belongs in the secret store only; a copy in the plain file (left by hand or by
    // an old build) is dropped rather than trusted.
    SharedPreferencesExtenstion::remove(store, PreferenceKeys::userAccessToken);
    m_value.appliedSchemeId =
        SharedPreferencesExtenstion::readString(store, PreferenceKeys::appliedSchemeId);
    m_value.appliedSchemeDigest =
        SharedPreferencesExtenstion::readString(store, PreferenceKeys::appliedSchemeDigest);
    m_value.email = SharedPreferencesExtenstion::readString(store, PreferenceKeys::userLoginEmail);

    SecretStore& secrets = H::instance().secretStore();
    // Taken as it is, never written back: while the read from the secret store is still under
    // way the value is absent, and writing that back would delete the stored token.
    m_value.accessToken = secrets.value(PreferenceKeys::userAccessToken);
    if (!secrets.isLoaded(PreferenceKeys::userAccessToken)) {
        // Start-up does not wait for the secret store, and the window starts its read only
        // after the first frame: the token joins the record when that read ends. The store's
        // cache also holds any token set here in the meantime, so it is the value to take
        // either way.
        secrets.whenLoaded(
            PreferenceKeys::userAccessToken, [self = QPointer<ConfigsProvider>(this)] {
                if (!self) {
                    return;
                }
                const std::optional<QString> token =
                    H::instance().secretStore().value(PreferenceKeys::userAccessToken);
                if (token != self->m_value.accessToken) {
                    self->m_value.accessToken = token;
                    Q_EMIT self->changed();
                }
            });
    }
    watchPreferenceFile();
}

void ConfigsProvider::watchPreferenceFile() {
    const QString file = H::instance().sp().fileName();
    const QString folder = QFileInfo(file).absolutePath();
    QDir().mkpath(folder);
    m_fileSignature = FileIo::signatureOf(file);
    new FolderWatch(
        folder, "Following the preference file", [this] { reloadAppliedMark(); }, this);
}

void ConfigsProvider::reloadAppliedMark() {
    QSettings& store = H::instance().sp();
    const QByteArray signature = FileIo::signatureOf(store.fileName());
    if (signature == m_fileSignature) {
        return;
    }
    m_fileSignature = signature;
    // The store keeps what it read; sync() reads the file again now that it changed.
    store.sync();
    const std::optional<QString> id =
        SharedPreferencesExtenstion::readString(store, PreferenceKeys::appliedSchemeId);
    const std::optional<QString> digest =
        SharedPreferencesExtenstion::readString(store, PreferenceKeys::appliedSchemeDigest);
    if (id == m_value.appliedSchemeId && digest == m_value.appliedSchemeDigest) {
        return;
    }
    m_value.appliedSchemeId = id;
    m_value.appliedSchemeDigest = digest;
    Q_EMIT changed();
}

bool ConfigsProvider::setProps(const Props& props) {
    bool changedAny = false;
    bool stored = true;
    if (props.brightnessMode && *props.brightnessMode != m_value.brightnessMode) {
        m_value.brightnessMode = *props.brightnessMode;
        changedAny = true;
    }
    // A mark moved without a digest drops the old one, which was another scheme's.
    std::optional<QString> digest = props.appliedSchemeDigest;
    if (!digest && props.appliedSchemeId &&
        CompareExtension::diff(props.appliedSchemeId, m_value.appliedSchemeId)) {
        digest = QString();
    }
    if (props.appliedSchemeId) {
        // Written even when unchanged: the last write may have failed, and whether the mark is
        // on disk is what applying has to know.
        stored = SharedPreferencesExtenstion::storeString(
                     H::instance().sp(), PreferenceKeys::appliedSchemeId, props.appliedSchemeId) &&
                 stored;
        if (CompareExtension::diff(props.appliedSchemeId, m_value.appliedSchemeId)) {
            m_value.appliedSchemeId = props.appliedSchemeId;
            changedAny = true;
        }
    }
    if (digest) {
        // Beside the mark, and like it written even when unchanged.
        stored = SharedPreferencesExtenstion::storeString(
                     H::instance().sp(), PreferenceKeys::appliedSchemeDigest, digest) &&
                 stored;
        if (CompareExtension::diff(digest, m_value.appliedSchemeDigest)) {
            m_value.appliedSchemeDigest = digest;
            changedAny = true;
        }
    }
    if (CompareExtension::diff(props.accessToken, m_value.accessToken)) {
        m_value.accessToken = props.accessToken;
        SecretStore& secrets = H::instance().secretStore();
        if (StringNotNull::notNull(props.accessToken)) {
            secrets.write(PreferenceKeys::userAccessToken, *props.accessToken);
        } else {
            secrets.remove(PreferenceKeys::userAccessToken);
        }
        changedAny = true;
    }
    if (CompareExtension::diff(props.email, m_value.email)) {
        m_value.email = props.email;
        stored = writeThrough(PreferenceKeys::userLoginEmail, props.email) && stored;
        changedAny = true;
    }
    if (changedAny) {
        Q_EMIT changed();
    }
    return stored;
}
