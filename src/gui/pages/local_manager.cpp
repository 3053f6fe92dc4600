#include "pages/local_manager.h"

#include "models/configs.h"
#include "models/content_layout.h"
#include "models/local_schemes_linux.h"
#include "models/scheme.h"
#include "models/settings.h"
#include "swipeloom_api/models/scheme_for_download.h"
#include "themes/theme.h"
#include "utils/apply_scheme_linux.h"
#include "utils/guard.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/uuid.h"
#include "widgets/dde_button.h"
#include "widgets/icons.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int rowHeight = 40;
constexpr int rowPadding = 8;
constexpr int checkSize = 20;

QPointer<LocalManager>& liveManager() {
    static QPointer<LocalManager> manager;
    return manager;
}

// The list's frame: a hairline in the divider colour with slightly rounded corners.
class BorderBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Theme::current().divider, 0.3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }
};

class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const Theme& theme = Theme::current();
        const QRect row = option.rect;
        const bool selected = index.data(LocalManager::SelectedRole).toBool();
        const QColor foreground = selected ? QColor(Qt::white) : theme.textColor;
        const QColor iconColor = selected ? QColor(Qt::white) : theme.iconColor;
        const qreal ratio = painter->device()->devicePixelRatioF();
        painter->save();
        painter->fillRect(row, index.data(Qt::BackgroundRole).value<QColor>());

        // The mark keeps its space when invisible, so that the names stay aligned.
        int x = row.left() + rowPadding;
        if (index.data(LocalManager::AppliedRole).toBool()) {
            painter->drawPixmap(x, row.center().y() - checkSize / 2,
                                Icons::pixmap(u"check_circle"_s, checkSize, iconColor, 1.0, ratio));
        }
        x += checkSize + rowPadding;

        const int kindSize = index.data(LocalManager::IconSizeRole).toInt();
        const int kindLeft = row.right() - rowPadding - kindSize;
        painter->drawPixmap(kindLeft, row.center().y() - kindSize / 2,
                            Icons::pixmap(index.data(LocalManager::IconNameRole).toString(),
                                          kindSize, iconColor, 1.0, ratio));

        const QRect textRect(x, row.top(), std::max(0, kindLeft - rowPadding - x), row.height());
        painter->setPen(foreground);
        painter->setFont(option.font);
        const QString name = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                           Qt::ElideRight, textRect.width());
        painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, name);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return {option.rect.width(), rowHeight};
    }
};

} // namespace

// The holder's list as the view shows it; a snapshot that follows the holder at every redraw.
class LocalSchemesListModel : public QAbstractListModel {
public:
    explicit LocalSchemesListModel(LocalManager& manager)
        : QAbstractListModel(&manager)
        , m_manager(manager) {}

    void sync() {
        const LocalSchemeEntryListPtr held = m_manager.m_localSchemes.entries;
        if (held != m_entries) {
            beginResetModel();
            m_entries = held;
            endResetModel();
        } else if (rowCount() > 0) {
            Q_EMIT dataChanged(index(0), index(rowCount() - 1));
        }
    }

    LocalSchemeEntryPtr entryAt(int row) const {
        if (!m_entries || row < 0 || row >= static_cast<int>(m_entries->size())) {
            return nullptr;
        }
        return (*m_entries)[static_cast<std::size_t>(row)];
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() || !m_entries ? 0 : static_cast<int>(m_entries->size());
    }

    QVariant data(const QModelIndex& index, int role) const override {
        const LocalSchemeEntryPtr entry = entryAt(index.row());
        if (!entry) {
            return {};
        }
        const Scheme& scheme = *entry->scheme;
        switch (role) {
        case Qt::DisplayRole:
            return scheme.name.value_or(QString());
        case Qt::BackgroundRole:
            return m_manager._getItemBackgroundColor(index.row(), entry->path);
        case LocalManager::PathRole:
            return entry->path;
        case LocalManager::AppliedRole:
            return m_manager.m_configs.appliedSchemeId() == scheme.id;
        case LocalManager::SelectedRole:
            return entry->path == m_manager._selectedItemPath;
        case LocalManager::IconNameRole:
            return LocalManager::_getItemIcon(scheme).name;
        case LocalManager::IconSizeRole:
            return LocalManager::_getItemIcon(scheme).size;
        default:
            return {};
        }
    }

private:
    LocalManager& m_manager;
    LocalSchemeEntryListPtr m_entries;
};

LocalManager::LocalManager(LocalSchemesProvider& localSchemes, SchemeProvider& scheme,
                           GesturePropProvider& gestureProp, ConfigsProvider& configs,
                           ContentLayoutProvider& layout, SettingsProvider& settings,
                           SchemeApplyUtilInterface& applyUtil, QWidget* parent)
    : QWidget(parent)
    , m_localSchemes(localSchemes)
    , m_scheme(scheme)
    , m_gestureProp(gestureProp)
    , m_configs(configs)
    , m_layout(layout)
    , m_settings(settings)
    , m_applyUtil(applyUtil) {
    setObjectName(u"LocalManager"_s);
    liveManager() = this;

    m_title = new QLabel;
    m_title->setObjectName(u"title"_s);
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    DButton* close = DButton::withIcon(u"chevron_left"_s, 20, 34, 34, QString(), true, [this] {
        m_layout.setProps({.localManagerOpened = !(m_layout.localManagerOpened == true)});
    });
    close->setObjectName(u"close"_s);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    // The English title needs nearly the whole row, so it is centred in the space the close
    // button leaves rather than balanced by a spacer that would clip it.
    header->addWidget(m_title, 1);
    header->addWidget(close);

    m_model = new LocalSchemesListModel(*this);
    m_list = new QListView;
    m_list->setObjectName(u"schemeList"_s);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new RowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    m_list->setMouseTracking(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    // Leaving a row does not clear the hover: the last row entered keeps its colour.
    connect(m_list, &QListView::entered, this, [this](const QModelIndex& index) {
        const QString path = index.data(PathRole).toString();
        if (_hoveredItemPath != path) {
            _hoveredItemPath = path;
            m_list->viewport()->update();
        }
    });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (const LocalSchemeEntryPtr entry = m_model->entryAt(index.row())) {
            _handleItemClick(entry);
        }
    });
    auto* box = new BorderBox;
    box->setObjectName(u"listBox"_s);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    boxLayout->addWidget(m_list);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(0, 0, 0, 0);
    footer->setSpacing(6);
    footer->addStretch(1);
    footer->addWidget(DButton::add(true, [this] { addLocalScheme(); }));
    m_deleteButton = DButton::delete_(false, {});
    footer->addWidget(m_deleteButton);
    m_duplicateButton = DButton::duplicate(false, {});
    footer->addWidget(m_duplicateButton);
    footer->addWidget(DButton::apply([this] { _apply(); }));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(10);
    column->addLayout(header);
    column->addWidget(box, 1);
    column->addLayout(footer);

    connect(&m_localSchemes, &LocalSchemesProvider::changed, this, [this] { _redraw(); });
    connect(&m_localSchemes, &LocalSchemesProvider::filled, this, [this] { _redraw(); });
    connect(&m_configs, &ConfigsProvider::changed, this, [this] { _redraw(); });
    connect(&m_settings, &SettingsProvider::changed, this, [this] { _redraw(); });
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, [this] { update(); });
    connect(&Localization::instance(), &Localization::localeChanged, this,
            [this] { _retranslate(); });

    _retranslate();
    _selectedItemPath = QString();
    _redraw();
    // The listing's result is not needed: it only waits for the store's first fill.
    m_localSchemes.schemeEntries(this, [this](const LocalSchemeEntryList&) { _selectApplied(); });
}

LocalManager::~LocalManager() = default;

LocalManager* LocalManager::current() {
    return liveManager().data();
}

void H::handleDownloadScheme(QObject*, const SchemeForDownload& scheme) {
    if (LocalManager* manager = LocalManager::current()) {
        manager->addLocalScheme(scheme);
    }
}

LocalManager::ItemIcon LocalManager::_getItemIcon(const Scheme& scheme) {
    if (scheme.isSystemDefault()) {
        return {u"restore"_s, 22};
    }
    if (scheme.fromMarket == true) {
        return {u"local_grocery_store"_s, 20};
    }
    if (scheme.uploaded == true) {
        return {u"cloud_done"_s, 18};
    }
    return {u"person"_s, 22};
}

QColor LocalManager::_getItemBackgroundColor(int index, const QString& path) const {
    if (path == _selectedItemPath) {
        return QColor::fromRgba(m_settings.activeColor.value_or(DButton::defaultAccent));
    }
    const Theme& theme = Theme::current();
    if (_hoveredItemPath && path == *_hoveredItemPath) {
        return theme.dialogBackground;
    }
    return index % 2 == 1 ? theme.background : theme.scaffoldBackground;
}

void LocalManager::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::current().background);
}

void LocalManager::_retranslate() {
    m_title->setText(Localization::text(u"local_manager.title"_s));
}

void LocalManager::_redraw() {
    const bool userScheme = !_selectedItemPath.isEmpty();
    m_deleteButton->setAction(userScheme, [this] { _delete(); });
    m_duplicateButton->setAction(userScheme, [this] { _duplicate(); });
    m_model->sync();
    m_list->viewport()->update();
}

LocalSchemeEntryPtr LocalManager::_entryAt(const QString& path) const {
    const LocalSchemeEntryList& list = m_localSchemes.entryList();
    const auto found =
        std::find_if(list.begin(), list.end(),
                     [&path](const LocalSchemeEntryPtr& e) { return e->path == path; });
    return found == list.end() ? nullptr : *found;
}

void LocalManager::_handleItemClick(const LocalSchemeEntryPtr& entry) {
    m_scheme.copyFrom(*entry->scheme);
    _selectedItemPath = entry->path;
    _redraw();
    m_gestureProp.copyFrom(GestureProp::empty());
}

void LocalManager::_selectApplied() {
    const std::optional<QString>& applied = m_configs.appliedSchemeId();
    const LocalSchemeEntryList& list = m_localSchemes.entryList();
    const auto found =
        std::find_if(list.begin(), list.end(), [&applied](const LocalSchemeEntryPtr& entry) {
            return applied && entry->scheme->id == *applied;
        });
    if (found == list.end()) {
        _redraw();
    } else {
        const LocalSchemeEntryPtr entry = *found;
        _selectedItemPath = entry->path;
        _handleItemClick(entry);
    }
    Q_EMIT ready();
}

void LocalManager::addLocalScheme(const std::optional<SchemeForDownload>& download) {
    m_localSchemes.create(this, [this, download](const LocalSchemeEntryPtr& entry) {
        Guard::run("Adding a local scheme", [&] {
            if (download) {
                Scheme& scheme = *entry->scheme;
                scheme.id = download->uuid();
                scheme.name = download->name();
                scheme.description = download->description();
                scheme.uploaded = true;
                scheme.fromMarket = download->shared();
                // The record's bindings are shared and fixed; the local scheme gets its own.
                auto gestures = std::make_shared<GesturePropList>();
                for (const auto& prop : download->gestures()) {
                    gestures->push_back(GestureProp::parse(prop->toJson()));
                }
                scheme.gestures = std::move(gestures);
            }
            // The list as it is now, so that adds finishing one after the other all stay.
            LocalSchemeEntryList list = m_localSchemes.entryList();
            list.push_back(entry);
            LocalSchemes::sortEntries(list);
            m_localSchemes.setProps(std::make_shared<const LocalSchemeEntryList>(std::move(list)));
            entry->save(m_localSchemes);
            _selectedItemPath = entry->path;
            _handleItemClick(entry);
        });
    });
}

void LocalManager::_delete() {
    if (_selectedItemPath.isEmpty()) {
        return;
    }
    Guard::run("Deleting a local scheme", [&] {
        LocalSchemeEntryList list = m_localSchemes.entryList();
        const auto found =
            std::find_if(list.begin(), list.end(), [this](const LocalSchemeEntryPtr& entry) {
                return entry->path == _selectedItemPath;
            });
        if (found == list.end()) {
            return;
        }
        const int removedAt = static_cast<int>(found - list.begin());
        list.erase(found);
        auto shortened = std::make_shared<const LocalSchemeEntryList>(std::move(list));
        m_localSchemes.setProps(shortened);
        m_localSchemes.remove(_selectedItemPath);
        // The neighbour above, but never the system default while a user scheme remains; with
        // none left, the system default is all there is to show.
        const int count = static_cast<int>(shortened->size());
        const int next = count > 1 ? std::clamp(removedAt - 1, 1, count - 1) : 0;
        if (count == 0) {
            return;
        }
        const LocalSchemeEntryPtr entry = (*shortened)[static_cast<std::size_t>(next)];
        _selectedItemPath = entry->path;
        _handleItemClick(entry);
    });
}

void LocalManager::_duplicate() {
    const LocalSchemeEntryPtr selected = _entryAt(_selectedItemPath);
    if (_selectedItemPath.isEmpty() || !selected) {
        return;
    }
    m_localSchemes.create(this, [this, selected](const LocalSchemeEntryPtr& entry) {
        Guard::run("Duplicating a local scheme", [&] {
            // Through the JSON form: the copy shares no binding with the original.
            std::shared_ptr<Scheme> copy = Scheme::parse(selected->scheme->toJson());
            copy->id = Uuid::v1();
            copy->name = selected->scheme->name.value_or(QString()) + u" ("_s +
                         Localization::text(u"str.copy"_s) + u')';
            copy->fromMarket = false;
            copy->uploaded = false;
            entry->scheme = std::move(copy);
            LocalSchemeEntryList list = m_localSchemes.entryList();
            list.push_back(entry);
            LocalSchemes::sortEntries(list);
            m_localSchemes.setProps(std::make_shared<const LocalSchemeEntryList>(std::move(list)));
            // Saved at once: an unsaved copy would silently vanish at the next start.
            entry->save(m_localSchemes);
            _selectedItemPath = entry->path;
            _handleItemClick(entry);
        });
    });
}

void LocalManager::_apply() {
    LocalSchemeEntryPtr entry = _entryAt(_selectedItemPath);
    const std::shared_ptr<Scheme> scheme =
        entry ? entry->scheme : LocalSchemeEntryLinux::systemDefault()->scheme;
    QStringList commands;
    if (scheme->fromMarket == true && scheme->gestures) {
        for (const GesturePropPtr& prop : *scheme->gestures) {
            if (prop->type == GestureType::commandline) {
                commands << prop->command.value_or(QString());
            }
        }
    }
    if (commands.isEmpty()) {
        _applyScheme(scheme);
        return;
    }
    // Someone else's scheme would run these on the user's desktop: show them first.
    Guard::run("Applying a local scheme", [&] {
        Notificator::showConfirm(Localization::text(u"info.apply_market_commands.title"_s),
                                 Localization::text(u"info.apply_market_commands.description"_s,
                                                    {{u"commands"_s, commands.join(u'\n')}}),
                                 [self = QPointer<LocalManager>(this), scheme](AlertButton button) {
                                     if (button == AlertButton::positive && self) {
                                         self->_applyScheme(scheme);
                                     }
                                 });
    });
}

void LocalManager::_applyScheme(const std::shared_ptr<Scheme>& scheme) {
    // Recorded first: the mark stays on the scheme even when writing the desktop's file fails.
    m_configs.setProps({.appliedSchemeId = scheme->id});
    Guard::run("Applying a local scheme", [&] { m_applyUtil.apply(*scheme); });
}
