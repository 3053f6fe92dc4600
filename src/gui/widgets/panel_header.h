#pragma once

#include <QWidget>

class QLabel;

// The top row of a panel: its title in bold, centred in the space the row's buttons leave, with
// an optional button before it and one after it.
class PanelHeader : public QWidget {
    Q_OBJECT
public:
    // The title label gets the object name; the buttons (either may be null) are laid out
    // around it with the panel's spacing.
    PanelHeader(const QString& titleObjectName, QWidget* leading, QWidget* trailing, int spacing,
                QWidget* parent = nullptr);

    QLabel* title() const { return m_title; }
    void setTitle(const QString& text);

private:
    QLabel* m_title;
};
