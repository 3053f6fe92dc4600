#pragma once

#include <QWidget>

class ContentLayoutProvider;
struct Holders;
class DButton;
class QLabel;

// The right-hand panel: the market or the account side. Its header closes the panel and
// switches between the two sides; the lists below it belong to the market.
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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    ContentLayoutProvider& m_layout;
    DButton* m_close;
    DButton* m_switch;
    QLabel* m_title;
    QWidget* m_body;
};
