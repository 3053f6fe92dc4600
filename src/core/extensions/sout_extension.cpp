#include "extensions/sout_extension.h"

#include <cstdio>

namespace {

FILE* diagnosticStream = stdout;

} // namespace

void SoutExtension::redirectToStandardError(bool redirect) {
    diagnosticStream = redirect ? stderr : stdout;
}

void SoutExtension::sout(const QString& text) {
    // One line per message even when the text itself spans several.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QByteArray bytes = line.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), diagnosticStream);
    std::fputc('\n', diagnosticStream);
    std::fflush(diagnosticStream);
}
