#pragma once

#include <QWidget>

class ContentLayoutProvider;
class LoginWidget;
class MarketWidget;
class MeWidget;
struct Holders;
class DButton;
class QLabel;

// The right-hand panel: the market or the account side. Its header closes the panel and
// switches between the two sides. The account side is the sign-in form while nobody is signed
// in and the account panel otherwise.
class MarketOrMe : public QWidget {
    Q_OBJECT
public:
    explicit MarketOrMe(const Holders& holders, QWidget* parent = nullptr);

    static constexpr int panelWidth = 400;

    DButton* closeButton() const { return m_close; }
    DButton* switchButton() const { return m_switch; }
    QLabel* title() const { return m_title; }
    // Where the market list, the account panel or the sign-in form goes.
    QWidget* body() const { return m_body; }
    // The side's content while it is shown (null otherwise).
    MarketWidget* marketWidget() const;
    LoginWidget* loginWidget() const;
    MeWidget* meWidget() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    void showAccountSide();

    const Holders& m_holders;
    ContentLayoutProvider& m_layout;
    QWidget* m_account = nullptr;
    DButton* m_close;
    DButton* m_switch;
    QLabel* m_title;
    QWidget* m_body;
};
