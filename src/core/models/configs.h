#pragma once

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
    static inline const QString userAccessToken = QStringLiteral("USER_ACCESS_TOKEN");
    static inline const QString userLoginEmail = QStringLiteral("USER_LOGIN_EMAIL");
    static inline const QString ignoredUpdateVersion = QStringLiteral("IGNORED_UPDATE_VERSION");
    // Usage counters of the Markdown editor's toolbar actions are kept under
    // markdownEditorPrefix + actionTypePrefix + <action name>.
    static inline const QString markdownEditorPrefix = QStringLiteral("markdown_editor_");
    static inline const QString actionTypePrefix = QStringLiteral("ActionType.");
    static QString markdownEditorAction(const QString& actionName) {
        return markdownEditorPrefix + actionTypePrefix + actionName;
    }
    // Written by the localisation facility: the chosen locale's name.
    static inline const QString locale = QStringLiteral("locale");
};

// The persisted configuration. The text fields write themselves through to the stores, so the
// field and the stored value never disagree; the theme choice is persisted by the root.
class Configs {
public:
    // Loads from the preference store and the secret store held by H, which must be open.
    Configs();
    virtual ~Configs() = default;
    Configs(const Configs&) = default;
    Configs& operator=(const Configs&) = default;

    BrightnessMode brightnessMode() const { return m_brightnessMode; }
    void setBrightnessMode(BrightnessMode mode) { m_brightnessMode = mode; }

    const std::optional<QString>& appliedSchemeId() const { return m_appliedSchemeId; }
    const std::optional<QString>& accessToken() const { return m_accessToken; }
    const std::optional<QString>& email() const { return m_email; }

    // Each stores the value as given, then stores it under its key when it is a non-empty text
    // and removes the key otherwise.
    void setAppliedSchemeId(const std::optional<QString>& value);
    void setAccessToken(const std::optional<QString>& value);
    void setEmail(const std::optional<QString>& value);

    // A stored index outside the enumeration is clamped into it.
    static BrightnessMode brightnessModeAt(int index);

protected:
    // Takes the token the secret store holds, without storing it again.
    void adoptAccessToken(const std::optional<QString>& value) { m_accessToken = value; }

private:
    BrightnessMode m_brightnessMode = BrightnessMode::system;
    std::optional<QString> m_appliedSchemeId;
    std::optional<QString> m_accessToken;
    std::optional<QString> m_email;
};

class ConfigsProvider : public QObject, public Configs {
    Q_OBJECT
public:
    explicit ConfigsProvider(QObject* parent = nullptr);

    struct Props {
        std::optional<BrightnessMode> brightnessMode = std::nullopt;
        std::optional<QString> appliedSchemeId = std::nullopt;
        std::optional<QString> accessToken = std::nullopt;
        std::optional<QString> email = std::nullopt;
    };
    // Absent fields change nothing; an empty text is a value (signing out sets both texts to
    // empty). Notifies once, and only when a field changed.
    void setProps(const Props& props);

Q_SIGNALS:
    void changed();
};
