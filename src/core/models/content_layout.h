#pragma once

#include <QObject>
#include <QString>
#include <optional>

// Which side panels of the body are open, and what the right one shows.
class ContentLayout {
public:
    // The opened flags are the body's to set from the window width.
    std::optional<bool> localManagerOpened;
    std::optional<bool> marketOrMeOpened;
    std::optional<bool> currentIsMarket;

    bool operator==(const ContentLayout&) const = default;
};

enum class PanelType { local_manager, market_or_me };

// The side panels that suit a window width.
struct PreferredPanelsStatus {
    bool localManagerPanelOpened = false;
    bool marketOrMePanelOpened = false;

    // Above 1460 both; from 1060 to 1460 the local manager only; below 1060 neither.
    static PreferredPanelsStatus getPreferredPanelsStatus(int width);

    QString toString() const;
    bool operator==(const PreferredPanelsStatus&) const = default;
};

class ContentLayoutProvider : public QObject {
    Q_OBJECT
public:
    explicit ContentLayoutProvider(QObject* parent = nullptr);

    const ContentLayout& value() const { return m_value; }

    struct Props {
        std::optional<bool> localManagerOpened = std::nullopt;
        std::optional<bool> marketOrMeOpened = std::nullopt;
        std::optional<bool> currentIsMarket = std::nullopt;
    };
    // Absent fields change nothing. Notifies once, and only when a field changed.
    void setProps(const Props& props);
    // Opens a side panel in a window of the given width: below 1460 the other side panel
    // closes, from 1460 on it keeps its state.
    void openPanel(PanelType panel, int windowWidth);

Q_SIGNALS:
    void changed();

private:
    ContentLayout m_value;
    // True once a writer set currentIsMarket.
    bool m_sideChosen = false;
};
