/*
 * Builds the entry without a file, whose fixed far-future time keeps it on top, and passes other
 * entries' JSON text to the atomic writer, letting its exceptions through.
 */
#include "models/local_schemes_linux.h"

#include "utils/file_io.h"

LocalSchemeEntryPtr LocalSchemeEntryLinux::systemDefault() {
    return std::make_shared<LocalSchemeEntry>(
        LocalSchemeEntry{QString(), Scheme::systemDefault(), systemDefaultTime()});
}

QDateTime LocalSchemeEntryLinux::systemDefaultTime() {
    return QDateTime::fromMSecsSinceEpoch(8'640'000'000'000'000LL, Qt::UTC);
}

void LocalSchemeEntryLinux::write(const LocalSchemeEntry& entry) {
    FileIo::writeAtomically(entry.path, entry.scheme->toJsonText());
}
