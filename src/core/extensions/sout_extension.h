#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// Diagnostics are single lines on standard output; there is no log file and no log level.
class SoutExtension {
public:
    static void sout(const QString& text);
    // Sends the diagnostics to standard error instead, for programs whose standard output is
    // their result (the command-line tool).
    static void redirectToStandardError(bool redirect);
    static void sout(const char* text) { sout(QString::fromUtf8(text)); }
    static void sout(const std::optional<QString>& text) {
        sout(text ? *text : QStringLiteral("null"));
    }
    static void sout(const QStringList& list) {
        sout(QLatin1Char('[') + list.join(QStringLiteral(", ")) + QLatin1Char(']'));
    }
    // Text form used by sout for a value that may be absent.
    template <typename T>
    static QString textOf(const std::optional<T>& value) {
        if (!value) {
            return QStringLiteral("null");
        }
        if constexpr (std::is_same_v<T, QString>) {
            return *value;
        } else {
            return QString::number(*value);
        }
    }
};
