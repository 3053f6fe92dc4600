/*
 * Holds one database connection subscribed to a notification channel and calls m_changed when a
 * notification's origin differs from this process's own. A timer pings that connection; a failed
 * ping reports m_hearing(false) and rebuilds the connection and its subscription. The first
 * attempt, in start, throws on failure instead and makes no m_hearing call on success.
 */
#include "change_listener.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

using namespace Qt::StringLiterals;

ChangeListener::ChangeListener(const MarketDatabase& database, std::function<void()> changed,
                               std::function<void(bool)> hearing, QObject* parent)
    : QObject(parent)
    , m_database(database)
    , m_changed(std::move(changed))
    , m_hearing(std::move(hearing))
    , m_name(u"swipeloom-market-listener"_s) {
    m_timer.setInterval(5000);
    connect(&m_timer, &QTimer::timeout, this, &ChangeListener::check);
}

ChangeListener::~ChangeListener() {
    m_timer.stop();
    m_connection.close();
    // Qt wants no handle left on a named connection when it is removed, so the member is emptied
    // first.
    m_connection = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

void ChangeListener::start() {
    if (!connectAndListen()) {
        throw DatabaseError(
            "cannot listen for changes: " + m_connection.lastError().text().toStdString(), false);
    }
    m_timer.start();
}

bool ChangeListener::connectAndListen() {
    // An attempt that failed to open also leaves a valid handle, and its name must be freed before
    // it is added again.
    if (m_connection.isValid()) {
        m_connection.close();
        m_connection = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    m_connection = m_database.addConnection(m_name, m_name);
    if (!m_connection.open()) {
        return false;
    }
    QSqlDriver* driver = m_connection.driver();
    // Each rebuilt connection has a new driver, so the handler is attached anew.
    connect(driver, &QSqlDriver::notification, this,
            [this](const QString&, QSqlDriver::NotificationSource, const QVariant& origin) {
                // This process's own changes dropped its pages when they committed.
                if (origin.toString() != m_database.notificationOrigin()) {
                    m_changed();
                }
            });
    return driver->subscribeToNotification(
        QString::fromLatin1(MarketDatabase::notificationChannel));
}

void ChangeListener::check() {
    QSqlQuery ping(m_connection);
    if (m_connection.isOpen() && ping.exec(u"SELECT 1"_s)) {
        return;
    }
    // Lets go of the old connection before connectAndListen removes it.
    ping = QSqlQuery();
    const bool justLost = !m_lost;
    if (justLost) {
        m_lost = true;
        std::fprintf(stderr,
                     "swipeloom-market: lost the connection that hears other processes' changes; "
                     "market pages are not served from the cache until it is back\n");
        m_hearing(false);
    }
    if (connectAndListen()) {
        m_lost = false;
        // Notifications sent during the gap never arrive, so a change is assumed before hearing is
        // reported as restored.
        m_changed();
        m_hearing(true);
        std::fprintf(stderr, "swipeloom-market: listening for changes again\n");
    } else if (justLost) {
        // Tried again every few seconds; the reason is told once.
        std::fprintf(stderr, "swipeloom-market: cannot listen for changes yet: %s\n",
                     qPrintable(m_connection.lastError().text().simplified()));
    }
}
