#pragma once

#include <QString>
#include <QStringList>
#include <memory>

// An X client with a window of its own that holds the input focus and writes down every key
// event it receives, as "press Control_L" / "release t" (the keysym of the key's first level).
class KeyWitness {
public:
    KeyWitness();
    ~KeyWitness();
    KeyWitness(const KeyWitness&) = delete;
    KeyWitness& operator=(const KeyWitness&) = delete;

    // Connects to the display (":N"), maps the window and focuses it; false on failure.
    bool open(const QString& display);
    // Everything received so far, reading what has arrived since the last call.
    const QStringList& events();
    void clear();
    // Whether the server's keyboard map has a key for the keysym name.
    bool hasKey(const QString& keysym) const;
    // The connection's socket: readable when events have come (for a notifier that reads them
    // as they arrive instead of asking on a timer).
    int socket() const;

private:
    struct Connection;
    std::unique_ptr<Connection> m_x;
    QStringList m_events;
};
