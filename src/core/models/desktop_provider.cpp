/*
 * Detects and reads the running desktop on a worker thread and brings the result back to the
 * provider's own thread through a future watcher. refresh() starts a read, the finished handler
 * passes its result to setValue(), and setValue() emits changed() only on a real difference.
 */
#include "models/desktop_provider.h"

#include "utils/gesture_service.h"
#include "utils/localization.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

DesktopProvider::DesktopProvider(QObject* parent)
    : QObject(parent)
    , m_value(DdeDesktop::gestureFileDesktop())
    , m_watcher(new QFutureWatcher<std::optional<DdeDesktop>>(this)) {
    connect(m_watcher, &QFutureWatcher<std::optional<DdeDesktop>>::finished, this, [this] {
        const std::optional<DdeDesktop> read = m_watcher->result();
        // The gesture file's desktop is made here: its texts come from the interface's
        // language, which belongs to this thread.
        setValue(read ? *read : DdeDesktop::gestureFileDesktop());
        if (m_again) {
            m_again = false;
            refresh();
        }
    });
}

// Destroying the watcher would not stop the function it watches, so the read is waited for and
// cannot outlive the provider.
DesktopProvider::~DesktopProvider() {
    m_watcher->waitForFinished();
}

void DesktopProvider::refresh() {
    if (m_watcher->isRunning()) {
        // A flag, not a count: three calls during one read lead to one further read.
        m_again = true;
        return;
    }
    m_watcher->setFuture(QtConcurrent::run([]() -> std::optional<DdeDesktop> {
        try {
            const GestureService service;
            const DesktopGeneration generation = service.detect();
            if (generation == DesktopGeneration::gestureFile) {
                return std::nullopt;
            }
            return service.read(generation);
        } catch (const std::runtime_error&) {
            return std::nullopt;
        }
    }));
}

bool DesktopProvider::isRefreshing() const {
    // While changed() is delivered from the finished handler the watcher has already stopped, so
    // m_again keeps this true when another read follows.
    return m_watcher->isRunning() || m_again;
}

void DesktopProvider::setValue(const DdeDesktop& desktop) {
    if (desktop == m_value) {
        return;
    }
    m_value = desktop;
    Q_EMIT changed();
}

std::optional<QString> DesktopProvider::cannotHold(const GestureProp& binding) const {
    const std::optional<QString> reason = m_value.cannotHold(binding);
    if (!reason) {
        return std::nullopt;
    }
    return Localization::text(
        u"desktop.mark"_s,
        {{u"desktop"_s, DdeDesktop::displayName(m_value.generation)}, {u"reason"_s, *reason}});
}
