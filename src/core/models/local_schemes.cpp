#include "models/local_schemes.h"

#include "extensions/sout_extension.h"
#include "models/local_schemes_linux.h"
#include "utils/file_io.h"
#include "utils/paths.h"
#include "utils/uuid.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

LocalSchemeEntry::LocalSchemeEntry(QString filePath, std::shared_ptr<Scheme> entryScheme,
                                   QDateTime modifyTime)
    : path(std::move(filePath))
    , scheme(std::move(entryScheme))
    , lastModifyTime(std::move(modifyTime)) {}

int LocalSchemeEntry::compareTo(const LocalSchemeEntry& other) const {
    const qint64 mine = lastModifyTime.toMSecsSinceEpoch();
    const qint64 theirs = other.lastModifyTime.toMSecsSinceEpoch();
    if (mine != theirs) {
        return mine > theirs ? -1 : 1;
    }
    return path.compare(other.path);
}

const LocalSchemeEntryList& LocalSchemes::entryList() const {
    static const LocalSchemeEntryList none;
    return entries ? *entries : none;
}

namespace {

LocalSchemeEntryPtr readChild(const QFileInfo& info) {
    if (info.isDir()) {
        throw std::runtime_error("is a directory");
    }
    // Only regular files: reading a pipe or a device could block or never end.
    if (!info.isFile()) {
        throw std::runtime_error("is not a regular file");
    }
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(file.errorString().toStdString());
    }
    const QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw std::runtime_error(file.errorString().toStdString());
    }
    std::shared_ptr<Scheme> scheme = Scheme::parse(content);
    const QDateTime modified = info.lastModified().toUTC();
    if (!modified.isValid()) {
        throw std::runtime_error("has no modification time");
    }
    return std::make_shared<LocalSchemeEntryLinux>(info.filePath(), std::move(scheme), modified);
}

} // namespace

LocalSchemeEntryList LocalSchemes::listDirectory() {
    const QString directory = Paths::schemesDirectory();
    if (!QFileInfo::exists(directory) && !QDir().mkdir(directory)) {
        throw std::runtime_error((u"Cannot create directory "_s + directory).toStdString());
    }
    LocalSchemeEntryList result;
    QDirIterator it(directory,
                    QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (FileIo::isInterruptedWriteLeftover(directory, info.fileName())) {
            continue;
        }
        try {
            result.push_back(readChild(info));
        } catch (const std::exception& e) {
            SoutExtension::sout(u"Skipped "_s + info.filePath() + u": "_s +
                                QString::fromUtf8(e.what()));
        }
    }
    return result;
}

QString LocalSchemes::newSchemePath() {
    return Paths::schemesDirectory() + u'/' + Uuid::v1() + u".json"_s;
}

LocalSchemeEntryPtr LocalSchemes::createEntry() {
    return std::make_shared<LocalSchemeEntryLinux>(newSchemePath(), Scheme::create(),
                                                   QDateTime::currentDateTimeUtc());
}

void LocalSchemes::sortEntries(LocalSchemeEntryList& list) {
    std::sort(list.begin(), list.end(),
              [](const LocalSchemeEntryPtr& a, const LocalSchemeEntryPtr& b) {
                  return a->compareTo(*b) < 0;
              });
}

LocalSchemeEntryList LocalSchemes::initialList(LocalSchemeEntryList listed) {
    sortEntries(listed);
    LocalSchemeEntryList list;
    list.reserve(listed.size() + 1);
    list.push_back(LocalSchemeEntryLinux::systemDefault());
    std::move(listed.begin(), listed.end(), std::back_inserter(list));
    return list;
}

void LocalSchemes::schemeEntries(QObject* context,
                                 std::function<void(LocalSchemeEntryList)> done) const {
    QTimer::singleShot(0, context, [done = std::move(done)] { done(listDirectory()); });
}

void LocalSchemes::create(QObject* context, std::function<void(LocalSchemeEntryPtr)> done) const {
    QTimer::singleShot(0, context, [done = std::move(done)] { done(createEntry()); });
}

void LocalSchemes::remove(const QString& path) const {
    if (QFileInfo::exists(path)) {
        QFile::remove(path);
    }
}

LocalSchemesProvider::LocalSchemesProvider(QObject* parent)
    : QObject(parent) {
    schemeEntries(this, [this](LocalSchemeEntryList listed) {
        entries = std::make_shared<const LocalSchemeEntryList>(initialList(std::move(listed)));
        Q_EMIT filled();
    });
}

void LocalSchemesProvider::setProps(LocalSchemeEntryListPtr list) {
    if (!list || list == entries) {
        return;
    }
    entries = std::move(list);
    Q_EMIT changed();
}
