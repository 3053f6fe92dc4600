#pragma once

#include <QWidget>

class Api;
class ConfigsProvider;
class VersionChecker;

// The bar under the panels: the version control at the left end; the language menu, the theme
// menu and the help button at the right end.
class Footer : public QWidget {
    Q_OBJECT
public:
    Footer(ConfigsProvider& configs, Api& api, QWidget* parent = nullptr);

    static constexpr int barHeight = 36;
    // The version control and the place it sits in.
    QWidget* versionSlot() const { return m_versionSlot; }
    VersionChecker* versionChecker() const { return m_versionChecker; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_versionSlot;
    VersionChecker* m_versionChecker;
};
