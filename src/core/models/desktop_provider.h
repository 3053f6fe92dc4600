#pragma once

#include "utils/dde_desktop.h"

#include <QObject>
#include <QString>
#include <optional>

template <typename T>
class QFutureWatcher;

// The running desktop's gestures and what each accepts, for marking the bindings it cannot hold
// before anything is applied. Starts as the gesture file's desktop (which holds every binding a
// scheme can have) and reads the session bus off the interface thread when asked to; a desktop
// that cannot be read counts as the gesture file's, since applying will say what went wrong.
class DesktopProvider : public QObject {
    Q_OBJECT
public:
    explicit DesktopProvider(QObject* parent = nullptr);
    ~DesktopProvider() override;

    const DdeDesktop& value() const { return m_value; }
    // Reads the desktop again; changed() follows once it is read and differs. A refresh asked
    // for while one runs is done after it.
    void refresh();
    bool isRefreshing() const;
    // Takes a desktop read elsewhere (after applying, for instance).
    void setValue(const DdeDesktop& desktop);

    // The reason, in the interface's language, that the running desktop cannot hold the
    // binding, naming the desktop; absent when it can.
    std::optional<QString> cannotHold(const GestureProp& binding) const;

Q_SIGNALS:
    void changed();

private:
    DdeDesktop m_value;
    QFutureWatcher<std::optional<DdeDesktop>>* m_watcher;
    bool m_again = false;
};
