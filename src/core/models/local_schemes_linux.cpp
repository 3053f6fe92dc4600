#include "models/local_schemes_linux.h"

#include "utils/file_io.h"

#include <algorithm>

std::shared_ptr<LocalSchemeEntryLinux> LocalSchemeEntryLinux::systemDefault() {
    return std::make_shared<LocalSchemeEntryLinux>(QString(), Scheme::systemDefault(),
                                                   systemDefaultTime());
}

QDateTime LocalSchemeEntryLinux::systemDefaultTime() {
    return QDateTime::fromMSecsSinceEpoch(8'640'000'000'000'000LL, Qt::UTC);
}

void LocalSchemeEntryLinux::save(LocalSchemesProvider& holder) {
    FileIo::writeAtomically(path, scheme->toJsonText());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const LocalSchemeEntryList& current = holder.entryList();
    // This very entry when it is in the list; otherwise the first with the same scheme id.
    auto found =
        std::find_if(current.begin(), current.end(),
                     [this](const LocalSchemeEntryPtr& entry) { return entry.get() == this; });
    if (found == current.end()) {
        found =
            std::find_if(current.begin(), current.end(), [this](const LocalSchemeEntryPtr& entry) {
                return entry->scheme->id == scheme->id;
            });
    }
    if (found != current.end()) {
        (*found)->lastModifyTime = now;
    }
    LocalSchemeEntryList copy = current;
    LocalSchemes::sortEntries(copy);
    holder.setProps(std::make_shared<const LocalSchemeEntryList>(std::move(copy)));
}
