#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>

// A plain window that, like the app with SWIPELOOM_QUIT_AFTER_FIRST_FRAME, says "first frame"
// on standard output once its first frame is out, then quits.
class FirstFrameWindow : public QWidget {
public:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, qApp, [] {
                std::fputs("first frame\n", stdout);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return QWidget::event(event);
    }

private:
    bool m_painted = false;
};
