#pragma once

#include <QWidget>

class ConfigsProvider;
class DButton;
class QLabel;
class QLineEdit;
class QTimer;
struct StatusAnswer;
class SchemeListPanel;
class Session;
class UserSchemesModel;
struct Holders;

// The account side while somebody is signed in. Its top row says who: a person icon, the
// signed-in e-mail address (18 px, shrinking down to 12 px when it does not fit) and the
// logout button, which signs out. Below it the user's lists (uploaded, downloaded, liked) with
// the selected entry's description, share (uploaded list only, while not shared), like and
// download; on the uploaded list also stop sharing and delete from the market, each after a
// question. Under the user row the account's public display name, which can be changed there
// (Enter or the save button). The list reloads whenever the refresh key changes, at most once a
// second: changes within a second of a reload are seen by one reload at the end of it.
class MeWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int emailPixelSize = 18;
    static constexpr int smallestEmailPixelSize = 12;

    // How long a reload waits after the refresh key changed.
    static constexpr int refreshDelayMs = 100;

    explicit MeWidget(const Holders& holders, QWidget* parent = nullptr);

    QLabel* emailLabel() const { return m_email; }
    DButton* logoutButton() const { return m_logout; }
    UserSchemesModel* model() const { return m_model; }
    SchemeListPanel* panel() const { return m_panel; }
    DButton* shareButton() const { return m_share; }
    DButton* likeButton() const { return m_like; }
    DButton* downloadButton() const { return m_download; }
    DButton* unshareButton() const { return m_unshare; }
    DButton* deleteUploadButton() const { return m_deleteUpload; }
    QLineEdit* displayNameField() const { return m_displayName; }
    DButton* saveDisplayNameButton() const { return m_saveDisplayName; }
    QColor _getItemBackgroundColor(int index, const QString& uuid) const;
    // Reloads the current list refreshDelayMs later, or when a second has passed since the
    // last reload; reloads asked for meanwhile are one.
    void _refreshList();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void fitEmail();
    void refreshActions();
    void seeRefreshKey();
    void share();
    void download();
    // Asks, then takes the selected upload out of the market (or deletes it there).
    void takeBack(bool remove);
    void loadDisplayName();
    void refreshDisplayNameAction();
    void saveDisplayName();
    void displayNameSaved(const QString& name, const StatusAnswer& answer);

    const Holders& m_holders;
    Session& m_session;
    ConfigsProvider& m_configs;
    UserSchemesModel* m_model;
    SchemeListPanel* m_panel;
    DButton* m_share;
    DButton* m_like;
    DButton* m_download;
    DButton* m_unshare;
    DButton* m_deleteUpload;
    QLabel* m_displayNameLabel;
    QLineEdit* m_displayName;
    DButton* m_saveDisplayName;
    // The name the market has, as last told or saved.
    QString m_savedDisplayName;
    qint64 _lastRefreshKey = 0;
    QTimer* m_reload;
    // When the list last reloaded for a refresh key, ms since the epoch.
    qint64 m_reloadedAt = 0;
    QLabel* m_icon;
    QLabel* m_email;
    DButton* m_logout;
};
