#include "models/scheme_index.h"

#include "utils/file_io.h"
#include "utils/paths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray header = "swipeloom-scheme-index 1\n";
// Far beyond what any real store needs (about 150 bytes a scheme); a larger file is not read.
constexpr qint64 maxIndexSize = 64 * 1024 * 1024;

QByteArray encoded(const QString& text) {
    return text.toUtf8().toPercentEncoding();
}

QString decoded(const QByteArray& field) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(field));
}

// A name field: "-" for a scheme without a name, "+" and the encoded name otherwise.
QByteArray nameField(const std::optional<QString>& name) {
    return name ? '+' + encoded(*name) : QByteArray("-");
}

// The directory's modification time in seconds since the epoch, or absent.
std::optional<qint64> modifiedSeconds(const QString& directory) {
    struct stat info {};
    if (::stat(QFile::encodeName(directory).constData(), &info) != 0) {
        return std::nullopt;
    }
    return static_cast<qint64>(info.st_mtim.tv_sec);
}

struct Row {
    QByteArrayView fileName;
    QByteArrayView signature;
    QByteArrayView id;
    QByteArrayView name;
};

// A row is "file name TAB signature TAB id TAB name"; false for anything else.
bool splitRow(QByteArrayView line, Row& row) {
    QByteArrayView* fields[] = {&row.fileName, &row.signature, &row.id, &row.name};
    for (qsizetype i = 0; i < 4; ++i) {
        const qsizetype tab = i < 3 ? line.indexOf('\t') : line.size();
        if (tab < 0) {
            return false;
        }
        *fields[i] = line.first(tab);
        line = line.sliced(std::min(tab + 1, line.size()));
    }
    return line.isEmpty();
}

// The rows in which needle occurs; a row that is not one (a damaged index) comes back with an
// empty file name.
std::vector<Row> rowsWith(QByteArrayView rows, const QByteArray& needle) {
    std::vector<Row> found;
    for (qsizetype at = rows.indexOf(needle); at >= 0; at = rows.indexOf(needle, at + 1)) {
        const qsizetype start = rows.lastIndexOf('\n', at) + 1;
        const qsizetype end = rows.indexOf('\n', at + 1);
        Row row;
        if (end < 0 || !splitRow(rows.sliced(start, end - start), row) || row.fileName.isEmpty()) {
            return {Row{}};
        }
        found.push_back(row);
        at = end;
    }
    return found;
}

} // namespace

QByteArray SchemeIndex::directorySignature(const QString& directory) {
    struct stat info {};
    if (::stat(QFile::encodeName(directory).constData(), &info) != 0) {
        return {};
    }
    // The change time too: a modification time can be set back (touch, rsync, tar), the
    // change time cannot.
    return FileIo::signatureOf(directory) + ' ' +
           QByteArray::number(static_cast<qlonglong>(info.st_ctim.tv_sec)) + '.' +
           QByteArray::number(static_cast<qlonglong>(info.st_ctim.tv_nsec));
}

QString SchemeIndex::path() {
    return Paths::cacheDirectory() + u"/scheme-index"_s;
}

void SchemeIndex::save(const LocalSchemesListing& listing) {
    if (!listing.error.isEmpty() || listing.directorySignature.isEmpty()) {
        return;
    }
    try {
        const QString directory = Paths::schemesDirectory();
        const std::optional<qint64> modified = modifiedSeconds(directory);
        if (directorySignature(directory) != listing.directorySignature || !modified ||
            *modified > QDateTime::currentSecsSinceEpoch() - settleSeconds) {
            return;
        }
        QByteArray text = header + encoded(directory) + '\t' + listing.directorySignature + '\n';
        for (const LocalSchemeEntryPtr& entry : listing.entries) {
            const QByteArray signature = listing.signatures.value(entry->path);
            if (signature.isEmpty()) {
                continue;
            }
            text += encoded(QFileInfo(entry->path).fileName()) + '\t' + signature + '\t' +
                    encoded(entry->scheme->id) + '\t' + nameField(entry->scheme->name) + '\n';
        }
        FileIo::writeAtomically(path(), text, true);
    } catch (const std::exception&) {
        // Only a cache: without it the next command lists the directory again.
    }
}

std::optional<LocalSchemeEntryList> SchemeIndex::find(const QString& idOrName) {
    try {
        const QString directory = Paths::schemesDirectory();
        QFile file(path());
        if (!file.open(QIODevice::ReadOnly) || file.size() > maxIndexSize) {
            return std::nullopt;
        }
        const QByteArray text = file.read(maxIndexSize + 1);
        const QByteArray first =
            header + encoded(directory) + '\t' + directorySignature(directory) + '\n';
        if (text.size() > maxIndexSize || !text.startsWith(first)) {
            return std::nullopt;
        }
        // Fields are percent-encoded, so a tab or a line's end never occurs inside one; an id
        // is the only field between two tabs without a space (signatures have two), and a name
        // the only one that ends a line after a tab and a "+".
        const QByteArrayView all = QByteArrayView(text).sliced(first.size());
        if (!all.isEmpty() && !all.endsWith('\n')) {
            return std::nullopt; // cut short
        }
        std::vector<Row> rows = rowsWith(all, '\t' + encoded(idOrName) + '\t');
        const bool named = rows.empty();
        if (named) {
            rows = rowsWith(all, '\t' + nameField(idOrName) + '\n');
        }
        if (rows.empty()) {
            return std::nullopt;
        }
        LocalSchemeEntryList found;
        for (const Row& row : rows) {
            if (row.fileName.isEmpty()) {
                return std::nullopt; // a damaged row
            }
            // A file of the directory itself, by the listing's rules.
            const QString fileName = decoded(row.fileName.toByteArray());
            if (fileName.contains(u'/') || fileName == u".."_s || fileName == u"."_s ||
                FileIo::isInterruptedWriteLeftover(directory, fileName)) {
                return std::nullopt;
            }
            const QString schemePath = directory + u'/' + fileName;
            if (FileIo::signatureOf(schemePath) != row.signature) {
                return std::nullopt;
            }
            std::shared_ptr<Scheme> scheme = LocalSchemes::readSchemeFile(schemePath);
            if (named ? scheme->name != idOrName : scheme->id != idOrName) {
                return std::nullopt;
            }
            const QDateTime modified = QFileInfo(schemePath).lastModified().toUTC();
            if (!modified.isValid()) {
                return std::nullopt;
            }
            found.push_back(std::make_shared<LocalSchemeEntry>(
                LocalSchemeEntry{schemePath, std::move(scheme), modified}));
        }
        return found;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
