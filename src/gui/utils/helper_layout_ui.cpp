#include "models/content_layout.h"
#include "utils/helper.h"

#include <QWidget>

void H::openPanel(QWidget* context, PanelType panel, ContentLayoutProvider& layout) {
    const int width = context->window()->width();
    const bool localManager = panel == PanelType::local_manager;
    if (width < 1460) {
        layout.setProps({.localManagerOpened = localManager, .marketOrMeOpened = !localManager});
        return;
    }
    // Wide enough for both: the other panel keeps whatever state it has.
    if (localManager) {
        layout.setProps({.localManagerOpened = true});
    } else {
        layout.setProps({.marketOrMeOpened = true});
    }
}
