#pragma once

#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

// The files below root whose bytes contain the text: where a secret must never end up.
inline QStringList filesContaining(const QString& root, const QString& needle) {
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(needle.toUtf8())) {
            found << file.fileName();
        }
    }
    return found;
}

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
