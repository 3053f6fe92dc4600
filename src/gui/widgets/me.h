#pragma once

#include <QWidget>

class ConfigsProvider;
class DButton;
class QLabel;
class Session;

// The account side while somebody is signed in. Its top row says who: a person icon, the
// signed-in e-mail address (18 px, shrinking down to 12 px when it does not fit) and the
// logout button, which signs out.
class MeWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int emailPixelSize = 18;
    static constexpr int smallestEmailPixelSize = 12;

    MeWidget(Session& session, ConfigsProvider& configs, QWidget* parent = nullptr);

    QLabel* emailLabel() const { return m_email; }
    DButton* logoutButton() const { return m_logout; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void fitEmail();

    Session& m_session;
    ConfigsProvider& m_configs;
    QLabel* m_icon;
    QLabel* m_email;
    DButton* m_logout;
};
