#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <vector>

class QNetworkAccessManager;
class QTimer;

// Loads the pictures of descriptions from the web, which strangers write: only http and https
// addresses (never a local file), bounded in bytes, in time and in decoded size, decoded off
// the user-interface thread, and kept in a cache of bounded size under
// $XDG_CACHE_HOME/swipeloom/images so that a picture is fetched once.
class MdImageLoader : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maxBytes;
        int maxSide;
        qint64 maxPixels;
        int timeoutMs;
        qint64 cacheBytes;
    };
    static constexpr Limits defaultLimits{4 * 1024 * 1024, 8192, 4096LL * 4096, 20000,
                                          64LL * 1024 * 1024};

    static MdImageLoader& instance();

    // Calls done with the picture, or a null image when it cannot be had, on the event loop
    // and only while context exists. Never calls back before returning.
    void load(const QString& address, QObject* context, std::function<void(const QImage&)> done);

    // Whether an address may be loaded at all.
    static bool isLoadable(const QUrl& url);
    // The cache directory (created on first store).
    static QString cacheDirectory();
    // Decodes bytes within the limits; null when they are no picture or too large a one.
    static QImage decode(const QByteArray& bytes, const Limits& limits);

    // Whether no picture is on its way; idle() says when the last one has arrived or failed.
    bool isIdle() const { return m_waiting.isEmpty(); }

    const Limits& limits() const { return m_limits; }
    void setLimitsForTesting(const Limits& limits) { m_limits = limits; }
    // Forgets the pictures held in memory (the files of the cache stay).
    void clearMemoryForTesting() { m_memory.clear(); }

Q_SIGNALS:
    void idle();

private:
    struct Waiter {
        QPointer<QObject> context;
        std::function<void(const QImage&)> done;
    };

    MdImageLoader();
    void fetch(const QString& address);
    void finish(const QString& address, const QImage& image);
    void store(const QString& address, const QByteArray& bytes);
    static QString cacheFile(const QString& address);

    Limits m_limits = defaultLimits;
    QNetworkAccessManager* m_network;
    QHash<QString, std::vector<Waiter>> m_waiting;
    QHash<QString, QImage> m_memory;
    qint64 m_memoryBytes = 0;
};

// A picture of a description: a spinner in a full-width area 300 high while it loads, then the
// picture (no wider than the column, never enlarged), or an error icon when it cannot be had.
class MdImageView : public QWidget {
    Q_OBJECT
public:
    enum class State { loading, loaded, failed };
    static constexpr int loadingHeight = 300;

    MdImageView(const QString& address, const QString& alt, QWidget* parent = nullptr);

    State state() const { return m_state; }
    const QImage& image() const { return m_image; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void loaded(const QImage& image);

    State m_state = State::loading;
    QImage m_image;
    QTimer* m_spin;
    int m_angle = 0;
};
