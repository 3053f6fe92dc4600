/*
 * Redirects HOME and three XDG variables into subfolders of one temporary directory and puts them
 * back on destruction. The constructor saves each old value together with whether it was set,
 * creates the folders and then changes the variables. The environment belongs to the whole
 * process, so nested objects must end in reverse order of creation.
 */
#include "support/test_environment.h"

#include <QDir>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// An unset variable and an empty one both read as an empty byte array, so the separate flag
// decides between setting and unsetting.
void restore(const char* name, bool had, const QByteArray& value) {
    if (had) {
        qputenv(name, value);
    } else {
        qunsetenv(name);
    }
}

} // namespace

TestEnvironment::TestEnvironment()
    : m_oldHome(qgetenv("HOME"))
    , m_oldData(qgetenv("XDG_DATA_HOME"))
    , m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
    , m_oldCache(qgetenv("XDG_CACHE_HOME"))
    , m_hadHome(qEnvironmentVariableIsSet("HOME"))
    , m_hadData(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    , m_hadConfig(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
    , m_hadCache(qEnvironmentVariableIsSet("XDG_CACHE_HOME")) {
    QDir().mkpath(home());
    QDir().mkpath(dataHome());
    QDir().mkpath(configHome());
    QDir().mkpath(cacheHome());
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_CACHE_HOME", cacheHome().toUtf8());
}

TestEnvironment::~TestEnvironment() {
    restore("HOME", m_hadHome, m_oldHome);
    restore("XDG_DATA_HOME", m_hadData, m_oldData);
    restore("XDG_CONFIG_HOME", m_hadConfig, m_oldConfig);
    restore("XDG_CACHE_HOME", m_hadCache, m_oldCache);
}

QString TestEnvironment::home() const {
    return m_dir.path() + u"/home"_s;
}

QString TestEnvironment::dataHome() const {
    return m_dir.path() + u"/data"_s;
}

QString TestEnvironment::configHome() const {
    return m_dir.path() + u"/config"_s;
}

QString TestEnvironment::cacheHome() const {
    return m_dir.path() + u"/cache"_s;
}
