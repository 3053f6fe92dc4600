#pragma once

#include <QWidget>

class ConfigsProvider;

// The bar under the panels: the version control at the left end; the language menu, the theme
// menu and the help button at the right end.
class Footer : public QWidget {
    Q_OBJECT
public:
    explicit Footer(ConfigsProvider& configs, QWidget* parent = nullptr);

    static constexpr int barHeight = 36;
    // Where the version control goes (it belongs to the update check).
    QWidget* versionSlot() const { return m_versionSlot; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_versionSlot;
};
