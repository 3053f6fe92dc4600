#pragma once

#include <QString>
#include <QTemporaryDir>

// Points HOME and the XDG directories into a fresh temporary directory for the lifetime of the
// object and restores the previous values afterwards, so tests never touch the user's files.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    QString root() const { return m_dir.path(); }
    QString home() const;
    QString dataHome() const;
    QString configHome() const;
    QString cacheHome() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldData;
    QByteArray m_oldConfig;
    QByteArray m_oldCache;
    bool m_hadHome;
    bool m_hadData;
    bool m_hadConfig;
    bool m_hadCache;
};
