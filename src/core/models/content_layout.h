#pragma once

#include <QObject>
#include <QString>
#include <optional>

// Which side panels of the body are open, and what the right one shows.
class ContentLayout {
public:
    // The right panel starts on the market when no access token is stored, on the account
    // otherwise; the opened flags are the body's to set from the window width.
    ContentLayout();
    virtual ~ContentLayout() = default;
    ContentLayout(const ContentLayout&) = default;
    ContentLayout& operator=(const ContentLayout&) = default;

    std::optional<bool> localManagerOpened;
    std::optional<bool> marketOrMeOpened;
    std::optional<bool> currentIsMarket;
};

class ContentLayoutProvider : public QObject, public ContentLayout {
    Q_OBJECT
public:
    explicit ContentLayoutProvider(QObject* parent = nullptr);

    struct Props {
        std::optional<bool> localManagerOpened = std::nullopt;
        std::optional<bool> marketOrMeOpened = std::nullopt;
        std::optional<bool> currentIsMarket = std::nullopt;
    };
    // Absent fields change nothing. Notifies once, and only when a field changed.
    void setProps(const Props& props);

Q_SIGNALS:
    void changed();

private:
    // True once a writer set currentIsMarket.
    bool m_sideChosen = false;
};

enum class PanelType { local_manager, market_or_me };

// The side panels that suit a window width.
struct PreferredPanelsStatus {
    bool localManagerPanelOpened = false;
    bool marketOrMePanelOpened = false;

    QString toString() const;
    bool operator==(const PreferredPanelsStatus&) const = default;
};
