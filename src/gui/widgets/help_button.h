#pragma once

#include "widgets/footer_control.h"

// The footer's help control: opens the online manual with the desktop's handler, and does
// nothing at all when the desktop has none.
class HelpButton : public FooterControl {
    Q_OBJECT

public:
    explicit HelpButton(QWidget* parent = nullptr);

private:
    void _openManual();
};
