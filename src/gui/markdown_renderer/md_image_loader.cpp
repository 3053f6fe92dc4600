/*
 * Fetches pictures by address and shows them in a widget. A request is entered in m_waiting, which
 * holds the callbacks and also marks the address as under way. It is then answered from memory,
 * from a file of the disk cache or from the network, and each of these ways ends in finish(),
 * which calls the waiters. Only decoding runs on a pool thread; its result comes back through a
 * future watcher, so the caches and waiters are touched on the loader's own thread. The view
 * starts its request when constructed and changes state once, when the answer arrives.
 */
#include "markdown_renderer/md_image_loader.h"

#include "http/bounded_reply.h"
#include "themes/theme.h"
#include "utils/guard.h"
#include "widgets/icons.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QSaveFile>
#include <QTimer>
#include <QtConcurrent>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Decoded pictures kept in memory, by their size in bytes.
constexpr qint64 memoryCacheBytes = 128LL * 1024 * 1024;

} // namespace

// Created on first use and kept until the process ends, so its destructor does not run during
// shutdown.
MdImageLoader& MdImageLoader::instance() {
    static MdImageLoader* loader = new MdImageLoader;
    return *loader;
}

MdImageLoader::MdImageLoader()
    : m_network(new QNetworkAccessManager(this)) {}

bool MdImageLoader::isLoadable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == u"http"_s || scheme == u"https"_s);
}

QString MdImageLoader::cacheDirectory() {
    QString base = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative path in the variable is treated as if it were unset.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + u"/.cache"_s;
    }
    return base + u"/swipeloom/images"_s;
}

QString MdImageLoader::cacheFile(const QString& address) {
    // Hashing gives a name of fixed length, 64 hex digits, and keeps slashes and other characters
    // of the address out of the path.
    return cacheDirectory() + u'/' +
           QString::fromLatin1(
               QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QImage MdImageLoader::decode(const QByteArray& bytes, const Limits& limits) {
    if (bytes.isEmpty() || bytes.size() > limits.maxBytes) {
        return QImage();
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The bytes come without a file name, so the content alone has to tell the format.
    reader.setDecideFormatFromContent(true);
    // Whatever the header claims, decoding never takes more than this.
    reader.setAllocationLimit(int(std::max<qint64>(1, limits.maxPixels * 4 / (1024 * 1024) + 1)));
    // The size is asked for before any pixels are decoded, and a picture whose size cannot be told
    // is refused. With the default limits 8192 x 2048 just passes, being exactly 4096 x 4096
    // pixels, while 8192 x 2049 is refused although both sides are allowed. The product is taken
    // in 64 bits so that it cannot overflow.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > limits.maxSide || size.height() > limits.maxSide ||
        qint64(size.width()) * size.height() > limits.maxPixels) {
        return QImage();
    }
    QImage image;
    if (!reader.read(&image)) {
        return QImage();
    }
    return image;
}

void MdImageLoader::load(const QString& address, QObject* context,
                         std::function<void(const QImage&)> done) {
    // The first waiter of an address starts the work; later ones only join the list and are served
    // by the same answer. The entry stays until finish() takes it, so every way through the
    // loading has to end there.
    std::vector<Waiter>& waiters = m_waiting[address];
    waiters.push_back(Waiter{context, std::move(done)});
    if (waiters.size() > 1) {
        return;
    }
    // Answers always come later, from the event loop, so callers never see a callback run
    // inside their own call.
    QTimer::singleShot(0, this, [this, address] {
        Guard::run("Loading a picture", [&] {
            if (auto it = m_memory.constFind(address); it != m_memory.constEnd()) {
                finish(address, *it);
                return;
            }
            if (!isLoadable(QUrl(address))) {
                finish(address, QImage());
                return;
            }
            fetch(address);
        });
    });
}

void MdImageLoader::fetch(const QString& address) {
    // A copy goes to the pool thread, which therefore reads no member of the loader.
    const Limits limits = m_limits;
    QFile cached(cacheFile(address));
    // A missing file has size 0 and falls through to the network, as does one larger than the
    // limit now in force.
    if (cached.size() > 0 && cached.size() <= limits.maxBytes && cached.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = cached.readAll();
        auto* watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [this, watcher, address] {
            watcher->deleteLater();
            const QImage image = watcher->result();
            Guard::run("Loading a picture", [&] {
                if (image.isNull()) {
                    // A damaged cache file: fetch the picture anew.
                    QFile::remove(cacheFile(address));
                    // With the file gone, this second call finds nothing in the cache and goes to
                    // the network.
                    fetch(address);
                    return;
                }
                finish(address, image);
            });
        });
        // The future is set only after the signal is connected, so that even a decode that ends at
        // once is noticed.
        watcher->setFuture(QtConcurrent::run([bytes, limits] { return decode(bytes, limits); }));
        return;
    }

    BoundedReply::Limits bounds;
    bounds.maxBytes = limits.maxBytes;
    bounds.deadlineMs = limits.timeoutMs;
    // Pictures may live behind redirects to other hosts (web and never from https down to
    // http), unlike the market's answers.
    bounds.sameOriginRedirectsOnly = false;
    BoundedReply* reply =
        BoundedReply::get(*m_network, QNetworkRequest(QUrl(address)), bounds, this);
    connect(reply, &BoundedReply::finished, this, [this, reply, address, limits] {
        reply->deleteLater();
        Guard::run("Loading a picture", [&] {
            // The address is checked again because a redirect may have led elsewhere. Anything but
            // status 200 counts as a failure, and failures are not cached, so a later load() asks
            // the network again.
            const bool ok = reply->failure() == BoundedReply::Failure::none &&
                            reply->statusCode() == 200 && isLoadable(reply->url());
            if (!ok) {
                finish(address, QImage());
                return;
            }
            const QByteArray bytes = reply->body();
            auto* watcher = new QFutureWatcher<QImage>(this);
            connect(watcher, &QFutureWatcher<QImage>::finished, this,
                    [this, watcher, address, bytes] {
                        watcher->deleteLater();
                        const QImage image = watcher->result();
                        Guard::run("Loading a picture", [&] {
                            // Only bytes that decoded are written to disk, in their original
                            // encoded form rather than as pixels.
                            if (!image.isNull()) {
                                store(address, bytes);
                            }
                            finish(address, image);
                        });
                    });
            watcher->setFuture(
                QtConcurrent::run([bytes, limits] { return decode(bytes, limits); }));
        });
    });
}

void MdImageLoader::store(const QString& address, const QByteArray& bytes) {
    const QString directory = cacheDirectory();
    // Failing to store costs only the disk copy; the waiters still get their picture from
    // finish().
    if (!QDir().mkpath(directory)) {
        return;
    }
    // QSaveFile writes to a temporary file and renames it on commit, so a half-written picture
    // never appears under the final name. Returning before the commit discards it.
    QSaveFile file(cacheFile(address));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return;
    }
    // Keep the cache under its cap: the least recently stored pictures go first.
    QFileInfoList files = QDir(directory).entryInfoList(QDir::Files, QDir::Time | QDir::Reversed);
    // The new file is already in this list and counts towards the total.
    qint64 total = 0;
    for (const QFileInfo& info : files) {
        total += info.size();
    }
    for (const QFileInfo& info : files) {
        if (total <= m_limits.cacheBytes) {
            break;
        }
        // Only a file really removed lowers the total; if one cannot be deleted, the loop goes on
        // to the next.
        if (QFile::remove(info.absoluteFilePath())) {
            total -= info.size();
        }
    }
}

void MdImageLoader::finish(const QString& address, const QImage& image) {
    if (!image.isNull()) {
        const qint64 bytes = image.sizeInBytes();
        // A picture larger than the whole memory cache is not kept but still reaches its waiters.
        if (bytes <= memoryCacheBytes) {
            while (m_memoryBytes + bytes > memoryCacheBytes && !m_memory.isEmpty()) {
                auto oldest = m_memory.begin();
                m_memoryBytes -= oldest->sizeInBytes();
                m_memory.erase(oldest);
            }
            if (!m_memory.contains(address)) {
                m_memory.insert(address, image);
                m_memoryBytes += bytes;
            }
        }
    }
    // The entry is taken out before any callback runs, so a callback that loads the same address
    // again starts a new request instead of joining a finished one.
    const std::vector<Waiter> waiters = m_waiting.take(address);
    for (const Waiter& waiter : waiters) {
        // The context pointer turns null when its object is destroyed, which drops the callback.
        if (waiter.context && waiter.done) {
            Guard::run("Showing a picture", [&] { waiter.done(image); });
        }
    }
    // Checked after the callbacks, since they may have started new loads.
    if (m_waiting.isEmpty()) {
        Q_EMIT idle();
    }
}

MdImageView::MdImageView(const QString& address, const QString& alt, QWidget* parent)
    : QWidget(parent)
    , m_spin(new QTimer(this)) {
    setObjectName(u"mdImage"_s);
    setAccessibleName(alt);
    setAccessibleDescription(address);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_spin->setInterval(50);
    connect(m_spin, &QTimer::timeout, this, [this] {
        // 30 degrees every 50 ms make a full turn in 12 steps, or 600 ms.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    m_spin->start();
    // The answer comes from the event loop, so loaded() cannot run before construction is
    // complete. Passing this as the context drops the answer if the view is destroyed first.
    MdImageLoader::instance().load(address, this, [this](const QImage& image) { loaded(image); });
}

void MdImageView::loaded(const QImage& image) {
    m_spin->stop();
    m_image = image;
    m_state = image.isNull() ? State::failed : State::loaded;
    // The height changes from the loading area's 300 to that of the picture or icon, and the
    // layout has to be told to ask for it again.
    updateGeometry();
    update();
}

int MdImageView::heightForWidth(int width) const {
    switch (m_state) {
    case State::loading:
        return loadingHeight;
    case State::failed:
        // Room for the 24 high icon with 8 above and 8 below.
        return 40;
    case State::loaded:
        break;
    }
    const qreal ratio = devicePixelRatioF();
    // Picture pixels count as device pixels. At a ratio of 2 an 800 x 600 picture is at most 400
    // wide: a column of 300 gives a height of 300 * 600 / 800 = 225, one of 1000 gives 300.
    const qreal shownWidth = std::min<qreal>(width, m_image.width() / ratio);
    return int(std::ceil(shownWidth * m_image.height() / std::max(1, m_image.width())));
}

QSize MdImageView::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 300;
    return QSize(width, heightForWidth(width));
}

QSize MdImageView::minimumSizeHint() const {
    return QSize(0, 0);
}

void MdImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const Theme& theme = ContextExtension::t(this);
    switch (m_state) {
    case State::loading: {
        const QRectF circle(width() / 2.0 - 14, loadingHeight / 2.0 - 14, 28, 28);
        QPen pen(theme.highlight);
        pen.setWidthF(3);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Qt counts arc angles in sixteenths of a degree, anticlockwise, so the minus sign turns
        // the spinner clockwise. The arc spans 270 degrees and leaves a quarter open.
        painter.drawArc(circle, -m_angle * 16, 270 * 16);
        break;
    }
    case State::failed:
        painter.drawPixmap(QPointF(0, 8), Icons::pixmap(u"broken_image"_s, 24, theme.iconColor, 1.0,
                                                        devicePixelRatioF()));
        break;
    case State::loaded: {
        const int h = heightForWidth(width());
        const qreal w = qreal(h) * m_image.width() / std::max(1, m_image.height());
        // The height was rounded up, so the width worked back from it can come out slightly too
        // large. An 800 x 601 picture in a column of 300 gets a height of 226 and a width of about
        // 300.8, which is cut to 300.
        painter.drawImage(QRectF(0, 0, std::min<qreal>(w, width()), h), m_image);
        break;
    }
    }
}
