/*
 * Looks up secrets by running secret-tool as a separate process, and asks the session bus whether
 * the secrets name has an owner.
 */
#include "support/keyring.h"

#include "utils/secret_store.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>

using namespace Qt::StringLiterals;

std::optional<QString> Keyring::lookup(const QString& key) {
    QProcess tool;
    tool.start(u"secret-tool"_s,
               {u"lookup"_s, u"user"_s, key, u"server"_s, SecretStore::serviceName()});
    // Waits up to 30 seconds; a tool that cannot start, times out, crashes or exits with an error
    // gives nullopt alike.
    if (!tool.waitForFinished(30000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

bool Keyring::serviceRunning() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(u"org.freedesktop.secrets"_s).value();
}
