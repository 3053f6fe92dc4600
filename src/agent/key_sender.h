#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>

// Sends a key combination to the focused window.
class KeySender {
public:
    virtual ~KeySender() = default;
    // The keys are X keysym names in the order they go down. Returns what was done, as one short
    // line for the status.
    virtual QString send(const QStringList& keys) = 0;
};

// Through the X server's XTest extension: each name is looked up as a keysym and then in the
// server's keyboard map; the keys go down in order and come up in reverse. A keysym on a key's
// shifted level comes with Shift. A name that is no keysym, or whose keysym the map has no key
// for, sends nothing and is reported once on standard output: guessing another key could do
// something else entirely.
class XTestKeySender : public KeySender {
public:
    XTestKeySender();
    ~XTestKeySender() override;
    XTestKeySender(const XTestKeySender&) = delete;
    XTestKeySender& operator=(const XTestKeySender&) = delete;

    QString send(const QStringList& keys) override;

private:
    bool open();
    void reportOnce(const QString& key, const QString& message);

    struct Display;
    std::unique_ptr<Display> m_display;
    QSet<QString> m_reported;
    bool m_reportedNoDisplay = false;
};
