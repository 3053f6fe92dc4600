#include "market_backup.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int busyRetries = 600;
constexpr int busyWaitMs = 50;

[[noreturn]] void fail(const QString& message) {
    throw std::runtime_error(message.toStdString());
}

QString sqliteMessage(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Flushes a file or folder to the disk, so that a rename after it cannot outrun the data.
void syncPath(const QString& path, bool folder) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          (folder ? O_RDONLY | O_DIRECTORY : O_RDWR) | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0) {
            ::close(fd);
        }
        fail(u"cannot write %1 to the disk: %2"_s.arg(path, reason));
    }
    ::close(fd);
}

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// The temporary file beside the target, removed unless it was put in place.
class PartFile {
public:
    explicit PartFile(const QString& target) {
        QByteArray name = QFile::encodeName(target + u".part-XXXXXX"_s);
        // mkstemp makes it readable and writable by its owner only: it will hold password
        // hashes and the key behind the hashed client addresses.
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            fail(u"cannot create a file beside %1: %2"_s.arg(
                target, QString::fromLocal8Bit(std::strerror(errno))));
        }
        ::close(fd);
        m_path = QFile::decodeName(name);
    }
    ~PartFile() {
        if (!m_path.isEmpty()) {
            QFile::remove(m_path);
        }
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    const QString& path() const { return m_path; }
    void keep() { m_path.clear(); }

private:
    QString m_path;
};

void execute(sqlite3* db, const char* statement, const QString& what) {
    char* error = nullptr;
    if (sqlite3_exec(db, statement, nullptr, nullptr, &error) != SQLITE_OK) {
        const QString message = QString::fromUtf8(error ? error : "unknown error");
        sqlite3_free(error);
        fail(what + u": "_s + message);
    }
}

QString firstValue(sqlite3* db, const char* statement) {
    sqlite3_stmt* query = nullptr;
    if (sqlite3_prepare_v2(db, statement, -1, &query, nullptr) != SQLITE_OK) {
        fail(u"cannot check the copy: "_s + sqliteMessage(db));
    }
    QString value;
    if (sqlite3_step(query) == SQLITE_ROW) {
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    }
    sqlite3_finalize(query);
    return value;
}

// The database's own files: the database, and those SQLite keeps beside it under its name as
// opened and, when that is a link, under the file's real name.
QStringList databaseFiles(const QString& database) {
    QStringList bases{QFileInfo(database).absoluteFilePath()};
    if (const QString real = QFileInfo(database).canonicalFilePath();
        !real.isEmpty() && !bases.contains(real)) {
        bases.append(real);
    }
    QStringList files;
    for (const QString& base : bases) {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            files.append(base + QLatin1String(suffix));
        }
    }
    return files;
}

// The path with its folder's links resolved; the path itself when the folder does not exist.
QString withRealFolder(const QString& path) {
    const QFileInfo info(path);
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? info.absoluteFilePath() : folder + u'/' + info.fileName();
}

// Refuses a target that is, or would become, one of the database's files: the same file found
// by device and inode (through any link to it, symbolic or hard), or the name SQLite would give
// one that does not exist at the moment (a copy written as the -journal beside a database would
// be rolled back into it as a hot journal at the next open).
void refuseDatabaseFile(const QString& target, const QString& database) {
    struct stat targetStatus {};
    const bool exists = ::stat(QFile::encodeName(target).constData(), &targetStatus) == 0;
    const QString targetName = withRealFolder(target);
    for (const QString& file : databaseFiles(database)) {
        struct stat status {};
        const bool same = exists && ::stat(QFile::encodeName(file).constData(), &status) == 0 &&
                          status.st_dev == targetStatus.st_dev &&
                          status.st_ino == targetStatus.st_ino;
        if (same || targetName == withRealFolder(file)) {
            fail(u"%1 is the database's file %2: a copy never goes there"_s.arg(target, file));
        }
    }
}

// Puts the finished copy in place under the target's name, unless something took that name
// meanwhile: nothing is ever replaced.
void putInPlace(const QString& part, const QString& target) {
    const QByteArray from = QFile::encodeName(part);
    const QByteArray to = QFile::encodeName(target);
    int status =
        ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (status != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a new link fails as well when the name is taken.
        status = ::link(from.constData(), to.constData());
        if (status == 0) {
            ::unlink(from.constData());
        }
    }
    if (status != 0) {
        if (errno == EEXIST) {
            fail(u"%1 already exists: a backup never replaces a file; remove it or choose "
                 "another name"_s.arg(target));
        }
        fail(u"cannot put the copy in place as %1: %2"_s.arg(
            target, QString::fromLocal8Bit(std::strerror(errno))));
    }
}

} // namespace

qint64 MarketBackup::copySqlite(const DatabaseUrl& url, const QString& file) {
    if (url.dialect != SqlDialect::sqlite) {
        fail(u"backup copies SQLite markets; back up a PostgreSQL market with pg_dump"_s);
    }
    if (!QFileInfo(url.path).isFile()) {
        fail(u"no database at "_s + url.path);
    }
    const QString target = QFileInfo(file).absoluteFilePath();
    refuseDatabaseFile(target, url.path);
    struct stat existing {};
    if (::lstat(QFile::encodeName(target).constData(), &existing) == 0) {
        fail(u"%1 already exists: a backup never replaces a file; remove it or choose another "
             "name"_s.arg(target));
    }
    if (!QFileInfo(QFileInfo(target).absolutePath()).isDir()) {
        fail(u"no folder "_s + QFileInfo(target).absolutePath());
    }

    // The source is opened through Qt's driver, with the busy timeout the server's
    // connections have; its sqlite3 handle drives the backup.
    const QString connectionName = u"swipeloom-market-backup"_s;
    qint64 size = 0;
    {
        MarketDatabase database(url);
        QSqlDatabase source = database.addConnection(connectionName);
        if (!source.open()) {
            fail(u"cannot open %1: %2"_s.arg(url.redacted(), source.lastError().text()));
        }
        const QVariant handle = source.driver()->handle();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0 ||
            *static_cast<sqlite3* const*>(handle.constData()) == nullptr) {
            fail(u"the SQLite driver gives no database handle"_s);
        }
        sqlite3* from = *static_cast<sqlite3* const*>(handle.constData());

        PartFile part(target);
        {
            sqlite3* opened = nullptr;
            const int status = sqlite3_open_v2(QFile::encodeName(part.path()).constData(), &opened,
                                               SQLITE_OPEN_READWRITE, nullptr);
            const std::unique_ptr<sqlite3, SqliteCloser> to(opened);
            if (status != SQLITE_OK) {
                fail(u"cannot open %1: %2"_s.arg(part.path(), to ? sqliteMessage(to.get())
                                                                 : u"out of memory"_s));
            }
            sqlite3_backup* backup = sqlite3_backup_init(to.get(), "main", from, "main");
            if (!backup) {
                fail(u"cannot start the backup: "_s + sqliteMessage(to.get()));
            }
            // All pages in one step: one read transaction, so one snapshot. A writer holding
            // the database in another journal mode can make it busy for a moment.
            int step = SQLITE_OK;
            for (int attempt = 0; attempt < busyRetries; ++attempt) {
                step = sqlite3_backup_step(backup, -1);
                if (step != SQLITE_BUSY && step != SQLITE_LOCKED) {
                    break;
                }
                sqlite3_sleep(busyWaitMs);
            }
            sqlite3_backup_finish(backup);
            if (step != SQLITE_DONE) {
                fail(u"the backup did not complete: "_s + QString::fromUtf8(sqlite3_errstr(step)));
            }
            // The copy carries the source's WAL mark; a backup is one file.
            execute(to.get(), "PRAGMA journal_mode=DELETE", u"cannot finish the copy"_s);
            const QString check = firstValue(to.get(), "PRAGMA quick_check");
            if (check != "ok"_L1) {
                fail(u"the copy does not pass SQLite's check: "_s + check);
            }
        }
        syncPath(part.path(), false);
        size = QFileInfo(part.path()).size();
        putInPlace(part.path(), target);
        part.keep();
        syncPath(QFileInfo(target).absolutePath(), true);
        source.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return size;
}
