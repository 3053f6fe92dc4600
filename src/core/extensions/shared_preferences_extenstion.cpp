/*
 * Reads preferences as text or decimal integers and skips writes that would change nothing. The
 * update methods compare through the readers and pass a real change to store, while storeString
 * writes through a second QSettings object and keeps a record of failed writes that all its calls
 * share.
 */
#include "extensions/shared_preferences_extenstion.h"

#include <QSet>
#include <QSettings>
#include <QStringList>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

bool store(QSettings& settings, const QString& key, const QVariant& value) {
    // setValue alone may leave the change in memory; sync writes it out, so the status has to be
    // read after it.
    settings.setValue(key, value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace

bool SharedPreferencesExtenstion::updateString(QSettings& settings, const QString& key,
                                               const QString& value) {
    if (readString(settings, key) == value) {
        return false;
    }
    return store(settings, key, value);
}

bool SharedPreferencesExtenstion::updateInt(QSettings& settings, const QString& key, int value) {
    if (readInt(settings, key) == value) {
        return false;
    }
    return store(settings, key, value);
}

bool SharedPreferencesExtenstion::storeString(QSettings& settings, const QString& key,
                                              const std::optional<QString>& value) {
    // Entries whose last write did not reach the file: the loaded content holds them all the
    // same, so it cannot tell whether the file does.
    static QSet<QString> unwritten;
    // The record is shared by all stores, so the file name is part of the entry: the same key in
    // two files stays two entries.
    const QString entry = settings.fileName() + u'\n' + key;
    const bool empty = !value || value->isEmpty();
    // Absent and empty text both mean that no entry should exist, so a stored empty text still
    // counts as a difference and is removed.
    if (!unwritten.contains(entry) &&
        (empty ? !settings.contains(key) : readString(settings, key) == value)) {
        return true;
    }
    QSettings writer(settings.fileName(), settings.format());
    if (!empty) {
        writer.setValue(key, *value);
    } else {
        writer.remove(key);
    }
    writer.sync();
    const bool written = writer.status() == QSettings::NoError;
    if (written) {
        unwritten.remove(entry);
    } else {
        unwritten.insert(entry);
    }
    return written;
}

std::optional<QString> SharedPreferencesExtenstion::readString(const QSettings& settings,
                                                               const QString& key) {
    const QVariant value = settings.value(key);
    if (!value.isValid()) {
        return std::nullopt;
    }
    // An INI value with an unquoted comma (written by hand) comes back as a list.
    if (value.typeId() == QMetaType::QStringList) {
        return value.toStringList().join(u", "_s);
    }
    return value.toString();
}

std::optional<int> SharedPreferencesExtenstion::readInt(const QSettings& settings,
                                                        const QString& key) {
    const std::optional<QString> text = readString(settings, key);
    if (!text) {
        return std::nullopt;
    }
    // Outer spaces are accepted, so " 42 " gives 42, while "4.2", "0x10" and numbers beyond the
    // range of int give nothing.
    bool ok = false;
    const int value = text->trimmed().toInt(&ok, 10);
    if (!ok) {
        return std::nullopt;
    }
    return value;
}

bool SharedPreferencesExtenstion::remove(QSettings& settings, const QString& key) {
    if (!settings.contains(key)) {
        return false;
    }
    settings.remove(key);
    settings.sync();
    return true;
}
