#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

// The user's theme choice; the preference store keeps its index.
enum class BrightnessMode { system, light, dark };

// Every key of the preference store. The access token's key names its entry in the secret
// store; the preference file never holds it.
class PreferenceKeys {
public:
    static inline const QString userLanguage = QStringLiteral("USER_LANGUAGE");
    static inline const QString brightnessMode = QStringLiteral("BRIGHTNESS_MODE");
    static inline const QString appliedSchemeId = QStringLiteral("APPLIED_SCHEME_ID");
    // What applying the applied scheme gave the desktop (SchemeApplyUtil::appliedDigest), so
    // that a later edit of that scheme shows as not applied yet.
    static inline const QString appliedSchemeDigest = QStringLiteral("APPLIED_SCHEME_DIGEST");
    static inline const QString userAccessToken = QStringLiteral("USER_ACCESS_TOKEN");
    static inline const QString userLoginEmail = QStringLiteral("USER_LOGIN_EMAIL");
    static inline const QString ignoredUpdateVersion = QStringLiteral("IGNORED_UPDATE_VERSION");
    // When the market last answered the update check of the downloaded schemes (milliseconds
    // since the epoch, as text).
    static inline const QString marketUpdatesCheckedAt =
        QStringLiteral("MARKET_UPDATES_CHECKED_AT");
    // Usage counters of the Markdown editor's toolbar actions are kept under
    // markdownEditorPrefix + actionTypePrefix + <action name>.
    static inline const QString markdownEditorPrefix = QStringLiteral("markdown_editor_");
    static inline const QString actionTypePrefix = QStringLiteral("ActionType.");
    static QString markdownEditorAction(const QString& actionName) {
        return markdownEditorPrefix + actionTypePrefix + actionName;
    }
    // The window's size and place as the user left them (base64 of QWidget::saveGeometry).
    static inline const QString windowGeometry = QStringLiteral("WINDOW_GEOMETRY");
    // Written by the localisation facility: the chosen locale's name.
    static inline const QString locale = QStringLiteral("locale");
};

// The persisted configuration: the theme choice, the applied scheme, the market account.
class Configs {
public:
    BrightnessMode brightnessMode = BrightnessMode::system;
    std::optional<QString> appliedSchemeId;
    // Absent when applied by a version that did not record it: the mark is then taken as is.
    std::optional<QString> appliedSchemeDigest;
    std::optional<QString> accessToken;
    std::optional<QString> email;

    // A stored index outside the enumeration is clamped into it.
    static BrightnessMode brightnessModeAt(int index);

    bool operator==(const Configs&) const = default;
};

// The configuration with change notification. It loads from the preference store and the secret
// store held by H (which must be open) and writes every text field through to its store, so the
// field and the stored value never disagree; the theme choice is persisted by the root. The
// applied mark also follows the preference file when another process (the command-line tool)
// changes it.
class ConfigsProvider : public QObject {
    Q_OBJECT
public:
    explicit ConfigsProvider(QObject* parent = nullptr);

    const Configs& value() const { return m_value; }

    struct Props {
        std::optional<BrightnessMode> brightnessMode = std::nullopt;
        std::optional<QString> appliedSchemeId = std::nullopt;
        std::optional<QString> appliedSchemeDigest = std::nullopt;
        std::optional<QString> accessToken = std::nullopt;
        std::optional<QString> email = std::nullopt;
    };
    // Absent fields change nothing; an empty text is a value (signing out sets both texts to
    // empty), stored by removing the key. Notifies once, and only when a field changed. False
    // when a changed field could not be written to the preference file (the field holds the new
    // value all the same).
    bool setProps(const Props& props);

    // Reads the applied mark again from the preference file, which another process may have
    // changed; notifies when it differs. Runs by itself when the file changes.
    void reloadAppliedMark();

Q_SIGNALS:
    void changed();

private:
    void watchPreferenceFile();

    Configs m_value;
    // The preference file as last looked at (see FileIo::signatureOf).
    QByteArray m_fileSignature;
};
