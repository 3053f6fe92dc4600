#pragma once

// Header-only: for tests that link the window's library.

#include "utils/url_opener.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// Records the addresses the program would have opened with the desktop's handler.
class RecordingOpener : public UrlOpener {
public:
    bool handlerAvailable = true;
    mutable QList<QUrl> asked;
    QList<QUrl> opened;

    bool canOpen(const QUrl& url) const override {
        asked.append(url);
        return handlerAvailable;
    }
    void open(const QUrl& url) override { opened.append(url); }

    QStringList openedTexts() const {
        QStringList texts;
        for (const QUrl& url : opened) {
            texts << url.toString();
        }
        return texts;
    }
};
