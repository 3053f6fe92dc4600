#include "extensions/sout_extension.h"

#include <cstdio>

void SoutExtension::sout(const QString& text) {
    // One line per message even when the text itself spans several.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
