#pragma once

#include <QWidget>

class ContentLayoutProvider;
struct Holders;
class DButton;
class QLabel;

// The middle panel: its title row with the buttons that bring the side panels back, and the
// framed area of the bindings table below it.
class GestureEditor : public QWidget {
    Q_OBJECT
public:
    explicit GestureEditor(const Holders& holders, QWidget* parent = nullptr);

    DButton* openLocalManagerButton() const { return m_openLocalManager; }
    DButton* openMarketOrMeButton() const { return m_openMarketOrMe; }
    QWidget* tableArea() const { return m_tableArea; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    ContentLayoutProvider& m_layout;
    DButton* m_openLocalManager;
    DButton* m_openMarketOrMe;
    QLabel* m_title;
    QWidget* m_tableArea;
};
