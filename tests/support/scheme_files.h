#pragma once

#include "utils/paths.h"
#include "utils/uuid.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>

// A scheme file in the store's folder, as the store writes them.
struct SchemeFile {
    QString name;
    // How long ago the file was last modified: older files sort lower.
    int ageSeconds = 0;
    bool fromMarket = false;
    bool uploaded = false;
    // The "gestures" member, as JSON text.
    QString gestures = QStringLiteral("[]");
    // A fresh version 1 UUID when empty.
    QString id = {};
};

// Writes the file under a fresh name and returns its path.
inline QString writeSchemeFile(const SchemeFile& scheme) {
    QDir().mkpath(Paths::schemesDirectory());
    const QString path = Paths::schemesDirectory() + u'/' + Uuid::v1() + QStringLiteral(".json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qFatal("cannot write a scheme file");
    }
    const auto flag = [](bool value) {
        return value ? QStringLiteral("true") : QStringLiteral("false");
    };
    file.write(QStringLiteral(R"({"id": "%1", "fromMarket": %2, "uploaded": %3, "name": "%4", )"
                              R"("desc": null, "gestures": %5})")
                   .arg(scheme.id.isEmpty() ? Uuid::v1() : scheme.id, flag(scheme.fromMarket),
                        flag(scheme.uploaded), scheme.name, scheme.gestures)
                   .toUtf8());
    // Flushed first: writing after setting the time would set it to now again.
    file.flush();
    file.setFileTime(QDateTime::currentDateTime().addSecs(-scheme.ageSeconds),
                     QFileDevice::FileModificationTime);
    return path;
}
