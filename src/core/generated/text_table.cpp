/*
 * Loads one JSON resource per supported locale into hashes of dotted keys and answers lookups from
 * them. The public methods go through tables(), whose function-local static is built by the first
 * caller while other threads wait, and is only read afterwards. A table that cannot be read throws
 * std::runtime_error from that first call, and the next call tries again.
 */
#include "generated/text_table.h"

#include "constants.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Goes down recursively, so {"a": {"b": "x"}} becomes the entry a.b with the text x. An empty
// object adds no key.
void flatten(const QJsonObject& node, const QString& prefix, QHash<QString, QString>& out,
             const QString& source) {
    for (auto it = node.begin(); it != node.end(); ++it) {
        const QString key = prefix.isEmpty() ? it.key() : prefix + u'.' + it.key();
        if (it.value().isObject()) {
            flatten(it.value().toObject(), key, out, source);
        } else if (it.value().isString()) {
            out.insert(key, it.value().toString());
        } else {
            throw std::runtime_error(
                (u"Text table "_s + source + u" has a non-text leaf at "_s + key).toStdString());
        }
    }
}

} // namespace

std::optional<QString> TextTable::lookup(const QString& localeName, const QString& key) {
    const auto table = tables().constFind(localeName);
    if (table == tables().constEnd()) {
        return std::nullopt;
    }
    const auto text = table->constFind(key);
    if (text == table->constEnd()) {
        return std::nullopt;
    }
    return *text;
}

QStringList TextTable::keys(const QString& localeName) {
    QStringList result = tables().value(localeName).keys();
    // A QHash keeps no order to rely on, so the keys are sorted for a stable result.
    result.sort();
    return result;
}

void TextTable::preload() {
    tables();
}

const QHash<QString, TextTable::Table>& TextTable::tables() {
    static const QHash<QString, Table> loaded = [] {
        // The tables live in the static core library; without this the linker would drop the
        // resource's registration because nothing refers to it.
        Q_INIT_RESOURCE(langs);
        QHash<QString, Table> result;
        for (const SupportedLocale locale : Constants::supportedLocales()) {
            const QString name = Constants::localeName(locale);
            result.insert(name, load(name));
        }
        return result;
    }();
    return loaded;
}

TextTable::Table TextTable::load(const QString& localeName) {
    const QString path = u":/langs/"_s + localeName + u".json"_s;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error((u"Cannot open the text table "_s + path).toStdString());
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A top-level JSON array parses without an error, so the document is also checked for being an
    // object.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw std::runtime_error(
            (u"Text table "_s + path + u" is not a JSON object: "_s + error.errorString())
                .toStdString());
    }
    Table table;
    flatten(document.object(), QString(), table, path);
    return table;
}
