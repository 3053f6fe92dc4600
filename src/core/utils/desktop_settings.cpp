/*
 * Wraps the GLib settings API for one schema behind a Qt object. Construction looks the schema up
 * and, if it is found, opens the settings and connects the change handler, which re-emits GLib's
 * notifications as a Qt signal. Without the schema the object still exists, but reading from it
 * throws. The GLib objects are owned by Private, whose destructor releases them. Colour parsing is
 * separate and needs no open settings.
 */
#include "utils/desktop_settings.h"

#include "extensions/sout_extension.h"
#include "utils/helper.h"

#include <QRegularExpression>
#include <QStringList>
#include <array>
#include <gio/gio.h>
#include <stdexcept>

using namespace Qt::StringLiterals;

// Owns one reference to the schema and one to the settings. The handler is disconnected before the
// settings are released, because GLib may keep the settings object alive through other references
// and would then call back with a pointer to a destroyed reader.
struct DesktopSettings::Private {
    GSettingsSchema* schema = nullptr;
    GSettings* settings = nullptr;
    gulong changedHandler = 0;

    ~Private() {
        if (settings) {
            if (changedHandler) {
                g_signal_handler_disconnect(settings, changedHandler);
            }
            g_object_unref(settings);
        }
        if (schema) {
            g_settings_schema_unref(schema);
        }
    }
};

namespace {

void onChanged(GSettings*, const gchar* key, gpointer self) {
    // self is the bare pointer given when the signal was connected; it is usable here because the
    // handler is disconnected when the reader is destroyed.
    Q_EMIT static_cast<DesktopSettings*>(self)->changed(QString::fromUtf8(key));
}

} // namespace

QString DesktopSettings::xsettingsSchema() {
    return u"com.deepin.xsettings"_s;
}

void DesktopSettings::prepare() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) {
        return;
    }
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(source, xsettingsSchema().toUtf8().constData(), TRUE);
    if (!schema) {
        return;
    }
    // Opening settings makes the default backend, which stays for the process.
    g_object_unref(g_settings_new_full(schema, nullptr, nullptr));
    g_settings_schema_unref(schema);
}

DesktopSettings::DesktopSettings(QObject* parent)
    : DesktopSettings(xsettingsSchema(), parent) {}

DesktopSettings::DesktopSettings(const QString& schemaId, QObject* parent)
    : QObject(parent)
    , m_schemaId(schemaId)
    , d(std::make_unique<Private>()) {
    // The default source is null when no schema at all is installed.
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source) {
        // TRUE makes the lookup go on into the parent sources, so schemas in other data
        // directories are found too. The temporary UTF-8 array lives until the end of the
        // statement, which covers the call.
        d->schema = g_settings_schema_source_lookup(source, schemaId.toUtf8().constData(), TRUE);
    }
    if (!d->schema) {
        SoutExtension::sout(u"GSettings schema "_s + schemaId +
                            u" is not installed; desktop settings cannot be read"_s);
        return;
    }
    d->settings = g_settings_new_full(d->schema, nullptr, nullptr);
    // No key is named in the signal, so changes of all keys arrive here. GSettings promises the
    // signal for a key only once that key has been read with a handler connected, so read a key
    // before relying on its notifications.
    d->changedHandler =
        g_signal_connect(d->settings, "changed", G_CALLBACK(onChanged), static_cast<void*>(this));
}

DesktopSettings::~DesktopSettings() = default;

bool DesktopSettings::isAvailable() const {
    return d->settings != nullptr;
}

std::optional<QString> DesktopSettings::readString(const QString& key) const {
    if (!d->settings) {
        throw std::runtime_error(
            (u"GSettings schema "_s + m_schemaId + u" is not installed"_s).toStdString());
    }
    const QByteArray name = key.toUtf8();
    // Asking GSettings for a key the schema lacks ends the process, so the key is checked first
    // and its absence becomes an exception.
    if (!g_settings_schema_has_key(d->schema, name.constData())) {
        throw std::runtime_error(
            (u"GSettings schema "_s + m_schemaId + u" has no key "_s + key).toStdString());
    }
    GVariant* value = g_settings_get_value(d->settings, name.constData());
    std::optional<QString> result;
    bool isText = true;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
        result = QString::fromUtf8(g_variant_get_string(value, nullptr));
    } else if (g_variant_is_of_type(value, G_VARIANT_TYPE("ms"))) {
        // Returns null for a "maybe" that holds nothing, which leaves the result absent; otherwise
        // it returns a new reference that has to be released here.
        GVariant* inner = g_variant_get_maybe(value);
        if (inner) {
            result = QString::fromUtf8(g_variant_get_string(inner, nullptr));
            g_variant_unref(inner);
        }
    } else {
        isText = false;
    }
    // The type string belongs to the variant, so it is copied before the release. The throw comes
    // after the release so that the error path does not leak the value.
    const QString type = QString::fromUtf8(g_variant_get_type_string(value));
    g_variant_unref(value);
    if (!isText) {
        throw std::runtime_error((u"GSettings key "_s + m_schemaId + u' ' + key + u" holds a "_s +
                                  type + u" value, not a text"_s)
                                     .toStdString());
    }
    return result;
}

std::optional<Argb> DesktopSettings::parseQtActiveColor(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    const QStringList parts = text->split(u',');
    if (parts.size() != 4) {
        return std::nullopt;
    }
    static const QRegularExpression decimal(u"^\\s*[+-]?[0-9]+\\s*$"_s);
    std::array<quint32, 4> channels{};
    for (qsizetype i = 0; i < parts.size(); ++i) {
        bool ok = decimal.match(parts[i]).hasMatch();
        // The pattern alone does not guarantee a number: digits too long for 64 bits match it, but
        // then the conversion clears ok and the same error is thrown.
        const qint64 value = ok ? parts[i].trimmed().toLongLong(&ok, 10) : 0;
        if (!ok) {
            throw std::runtime_error((u"Malformed qt-active-color \""_s + *text + u"\": \""_s +
                                      parts[i] + u"\" is not an integer"_s)
                                         .toStdString());
        }
        // 16-bit channels to 8 bits; the division truncates toward zero, so a negative channel
        // still yields its low byte rather than an error.
        channels[static_cast<std::size_t>(i)] = static_cast<quint32>(value / 257) & 0xFFu;
    }
    const auto [red, green, blue, alpha] = channels;
    // The text lists alpha last, while the result holds it in the top byte. "65535,0,32896,65535"
    // becomes the channels 255, 0, 128, 255 and so 0xFFFF0080.
    return (alpha << 24) | (red << 16) | (green << 8) | blue;
}
