#pragma once

#include <QObject>
#include <QTimer>

class QSettings;
class QWidget;

// The window's size and place: restored at start from the preference store and written back
// (debounced) whenever the user moves or resizes the window. Without a stored geometry the
// window opens at its preferred size, shrunk to the screen's available area and centred there.
class WindowGeometry : public QObject {
    Q_OBJECT
public:
    static constexpr int preferredWidth = 1280;
    static constexpr int preferredHeight = 800;
    static constexpr int saveDelayMs = 500;

    // Sizes and places the window, then follows its moves and resizes. The object is a child of
    // the window.
    static WindowGeometry* attach(QWidget& window, QSettings& store);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowGeometry(QWidget& window, QSettings& store);
    void restore();
    void save();

    QWidget& m_window;
    QSettings& m_store;
    QTimer m_saveTimer;
};
