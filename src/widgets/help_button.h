#pragma once

#include <QToolButton>

// The footer's help control: opens the online manual with the desktop's handler, and does
// nothing at all when the desktop has none.
class HelpButton : public QToolButton {
    Q_OBJECT

public:
    explicit HelpButton(QWidget* parent = nullptr);

private:
    void _retranslate();
    void _recolor();
    void _openManual();
};
