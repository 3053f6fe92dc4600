/*
 * Shows a bare 1280 by 800 window and exits after its first paint.
 */
#include "first_frame_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    FirstFrameWindow window;
    window.setWindowTitle(QStringLiteral("minimal"));
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
