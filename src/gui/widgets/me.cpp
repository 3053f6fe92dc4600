/*
 * Builds the signed-in user's panel: the account row, an editable display name, and tabbed lists
 * of schemes with their actions. Selection, tab and request signals lead to refreshActions(),
 * which derives the button states from the model. Changes on the server travel through the shared
 * refresh key: a like, a download or a new name sets it, seeRefreshKey() notices the new value,
 * and _refreshList() schedules one delayed reload. Answers from the server and from confirmation
 * questions arrive later in callbacks.
 */
#include "widgets/me.h"

#include "http/api.h"
#include "http/market_lists.h"
#include "http/session.h"
#include "models/configs.h"
#include "models/holders.h"
#include "models/local_schemes_model.h"
#include "models/scheme_list_refresh_key.h"
#include "pages/local_manager.h"
#include "themes/theme.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "widgets/dde_button.h"
#include "widgets/icons.h"
#include "widgets/scheme_list_panel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Used both for the label's fixed size and for drawing the pixmap in refresh(), so that the
// picture fills the label.
constexpr int personIconSize = 36;

// Same order as schemeListTypes, because the constructor turns a tab number back into a list type
// by indexing that array.
QStringList listKeys() {
    QStringList keys;
    for (const swipeloom_api::SchemeListType list : swipeloom_api::schemeListTypes) {
        keys << u"me.scheme_types."_s + swipeloom_api::nameOf(list);
    }
    return keys;
}

} // namespace

MeWidget::MeWidget(const Holders& holders, QWidget* parent)
    : QWidget(parent)
    , m_holders(holders)
    , m_session(holders.session)
    , m_configs(holders.configs) {
    setObjectName(u"meWidget"_s);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 10, 0, 0);
    column->setSpacing(10);
    auto* userRow = new QHBoxLayout;
    userRow->setSpacing(8);
    m_icon = new QLabel(this);
    m_icon->setObjectName(u"personIcon"_s);
    m_icon->setFixedSize(personIconSize, personIconSize);
    m_email = new QLabel(this);
    m_email->setObjectName(u"signedInEmail"_s);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_email->setMinimumWidth(0);
    // With the horizontal size hint ignored, the label takes whatever width the row has left, even
    // when the address is longer. Otherwise a long address would ask for its full width, and
    // fitEmail() would have no narrower width to shrink the text to.
    m_email->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_logout = DButton::logout(
        [this] {
            Guard::run("Signing out", [this] {
                // The panel gives way to the sign-in form: the toast belongs to the window.
                const QPointer<QWidget> window = this->window();
                m_session.signOut();
                Notificator::success(window, Localization::text(u"feel.signed_out"_s));
            });
        },
        this);
    m_logout->setObjectName(u"logout"_s);
    userRow->addWidget(m_icon);
    userRow->addWidget(m_email, 1);
    userRow->addWidget(m_logout);
    column->addLayout(userRow);

    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    m_displayNameLabel = new QLabel(this);
    m_displayNameLabel->setObjectName(u"displayNameLabel"_s);
    m_displayName = new QLineEdit(this);
    m_displayName->setObjectName(u"displayName"_s);
    // Characters beyond a few pairs of surrogates more than the rule allows are never needed.
    m_displayName->setMaxLength(2 * swipeloom_api::DisplayNameRules::maxLength);
    m_displayNameLabel->setBuddy(m_displayName);
    // Starts without an action; refreshDisplayNameAction() supplies it once there is a valid name
    // that differs from the saved one.
    m_saveDisplayName = DButton::withIcon(u"check"_s, 18, 25.2, 25.2,
                                          u"community.display_name.save"_s, false, {}, this);
    m_saveDisplayName->setObjectName(u"saveDisplayName"_s);
    nameRow->addWidget(m_displayNameLabel);
    nameRow->addWidget(m_displayName, 1);
    nameRow->addWidget(m_saveDisplayName);
    column->addLayout(nameRow);
    connect(m_displayName, &QLineEdit::textChanged, this, &MeWidget::refreshDisplayNameAction);
    // Enter obeys the same condition as the button, so an invalid or unchanged name is not sent.
    connect(m_displayName, &QLineEdit::returnPressed, this, [this] {
        if (m_saveDisplayName->isEnabled()) {
            saveDisplayName();
        }
    });

    m_model = new UserSchemesModel(holders.api, this);
    m_panel = new SchemeListPanel(*m_model, holders.settings, holders.localSchemes, listKeys(),
                                  u"me.tabs"_s, u"me.list"_s, this);
    m_share = DButton::share(false, {}, this);
    m_like = DButton::like(false, {}, this);
    m_download = DButton::download(false, {}, this);
    m_unshare = DButton::unshare(false, {}, this);
    m_deleteUpload = DButton::deleteUpload(false, {}, this);
    m_panel->actions()->addWidget(m_unshare);
    m_panel->actions()->addWidget(m_deleteUpload);
    m_panel->actions()->addWidget(m_share);
    m_panel->actions()->addWidget(m_like);
    m_panel->actions()->addWidget(m_download);
    column->addWidget(m_panel, 1);

    // Which buttons are visible and what an empty list says depend on the list type, so the
    // actions are refreshed after the model has switched.
    connect(m_panel, &SchemeListPanel::tabChosen, this, [this](int tab) {
        m_model->setListType(swipeloom_api::schemeListTypes[static_cast<std::size_t>(tab)]);
        refreshActions();
    });
    connect(m_panel->list(), &SchemeListView::enterPressed, this, [this] {
        if (m_download->isEnabled()) {
            download();
        }
    });
    connect(m_model, &SchemeListModel::selectionChanged, this, &MeWidget::refreshActions);
    // A reset can replace the rows the buttons were judged by, so their state is worked out again.
    connect(m_model, &QAbstractItemModel::modelReset, this, &MeWidget::refreshActions);
    // A like or a download made here changes the lists: everyone showing them reloads.
    connect(m_model, &SchemeListModel::changedOnServer, this,
            [this] { m_holders.refreshKey.setProps(QDateTime::currentMSecsSinceEpoch()); });
    connect(m_panel, &SchemeListPanel::localSchemesChanged, this, &MeWidget::refreshActions);
    // Downloaded schemes with news from the market's update check carry its mark here too.
    m_model->setUpdateOf([this](const QString& uuid) -> std::optional<MarketUpdate> {
        // A scheme without a local entry has nothing to update, hence no mark.
        const LocalSchemeEntryPtr entry = m_holders.localSchemes.entryWithSchemeId(uuid);
        return entry ? m_holders.localSchemesModel.updateOf(*entry->scheme) : std::nullopt;
    });
    // The model is also the receiver, so the connection ends with it and the captured pointer is
    // not used afterwards.
    connect(&holders.localSchemesModel.updates(), &MarketUpdatesProvider::changed, m_model,
            [model = m_model] { model->updatesChanged(); });
    connect(m_model, &SchemeListModel::downloadingChanged, this, &MeWidget::refreshActions);
    connect(m_model, &SchemeListModel::likingChanged, this, &MeWidget::refreshActions);
    connect(&Localization::instance(), &Localization::localeChanged, this,
            &MeWidget::refreshActions);
    connect(&holders.refreshKey, &SchemeListRefreshKeyProvider::changed, this,
            &MeWidget::seeRefreshKey);
    // Single shot: an active timer means that a reload is pending, which is what _refreshList()
    // tests.
    m_reload = new QTimer(this);
    m_reload->setSingleShot(true);
    connect(m_reload, &QTimer::timeout, this, [this] {
        // Noted before the reload begins, so the minimum gap is measured from start to start and
        // not from the arrival of the answer.
        m_reloadedAt = QDateTime::currentMSecsSinceEpoch();
        m_model->reload();
    });

    connect(&m_configs, &ConfigsProvider::changed, this, &MeWidget::refresh);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &MeWidget::refresh);
    connect(&Localization::instance(), &Localization::localeChanged, this, &MeWidget::refresh);
    refresh();
    m_model->setListType(swipeloom_api::SchemeListType::uploaded);
    refreshActions();
    // The changed signal reports only later changes, so the current key is compared once by hand.
    seeRefreshKey();
    loadDisplayName();
}

// When the request fails, the field and the remembered name stay as they are.
void MeWidget::loadDisplayName() {
    m_holders.api.displayName(this, [this](const ApiResult<QString>& result) {
        if (!result.value) {
            return;
        }
        // Must be set before the text: setText() emits textChanged, and refreshDisplayNameAction()
        // then compares the field with this value.
        m_savedDisplayName = *result.value;
        // What the user began to type stays.
        if (m_displayName->text().isEmpty()) {
            m_displayName->setText(m_savedDisplayName);
        }
        // Needed when the user has already typed something: setText() is skipped then, no
        // textChanged follows, and the button would still be judged against the old saved name.
        refreshDisplayNameAction();
    });
}

// Both the check and the comparison use the normalised name, so an edit that normalises to the
// saved name leaves the button off.
void MeWidget::refreshDisplayNameAction() {
    using swipeloom_api::DisplayNameRules;
    const QString name = DisplayNameRules::normalised(m_displayName->text());
    const bool valid = DisplayNameRules::problemOf(name) == DisplayNameRules::Problem::none;
    m_saveDisplayName->setAction(valid && name != m_savedDisplayName, [this] {
        Guard::run("Saving the display name", [this] { saveDisplayName(); });
    });
}

void MeWidget::saveDisplayName() {
    const QString name = swipeloom_api::DisplayNameRules::normalised(m_displayName->text());
    // The callback keeps the name that was sent, so text typed while the request runs is not taken
    // for the saved name.
    m_holders.api.setDisplayName(
        name, this, [this, name](const StatusAnswer& answer) { displayNameSaved(name, answer); });
}

// An answer without a status leaves the field, the saved name and the button untouched.
void MeWidget::displayNameSaved(const QString& name, const StatusAnswer& answer) {
    if (!answer.status) {
        return;
    }
    switch (*answer.status) {
    case 204:
        // Set before the field, so that the textChanged that may follow already finds the two
        // equal and turns the button off.
        m_savedDisplayName = name;
        m_displayName->setText(name);
        Notificator::success(this, Localization::text(u"community.display_name.saved"_s));
        // The lists show the author's name.
        m_holders.refreshKey.setProps(QDateTime::currentMSecsSinceEpoch());
        break;
    case 409:
        Notificator::error(this, Localization::text(u"community.display_name.taken"_s));
        break;
    case 400:
        Notificator::error(this, Localization::text(u"community.display_name.invalid"_s),
                           answer.message);
        break;
    default:
        Notificator::error(this, Localization::text(u"community.display_name.failed"_s),
                           answer.message);
        break;
    }
    // After a refusal the saved name has not changed, so a valid name that differs from it can be
    // sent again at once.
    refreshDisplayNameAction();
}

// Deletes the selected upload when remove is true and unshares it otherwise. The flag also picks
// the group of translation keys, so the question and the success toast match the operation; the
// failure text is shared by both.
void MeWidget::takeBack(bool remove) {
    const QString group = remove ? u"community.delete."_s : u"community.unshare."_s;
    QPointer<MeWidget> self(this);
    Notificator::showConfirm(
        Localization::text(group + u"title"_s), Localization::text(group + u"description"_s),
        [self, remove, group](AlertButton button) {
            // The question may be answered after the panel is gone, and only the positive button
            // goes on.
            if (!self || button != AlertButton::positive) {
                return;
            }
            Guard::run("Taking an upload back", [&] {
                self->m_model->takeBackSelected(remove, [self, group](const StatusAnswer& answer) {
                    // The panel is tested a second time because the request takes its own time
                    // after the question. An answer without a status shows no toast here.
                    if (!self || !answer.status) {
                        return;
                    }
                    if (answer.done()) {
                        Notificator::success(self, Localization::text(group + u"success"_s));
                    } else {
                        Notificator::error(self,
                                           Localization::text(u"community.take_back_failed"_s),
                                           answer.message);
                    }
                });
            });
        });
}

QColor MeWidget::_getItemBackgroundColor(int index, const QString& uuid) const {
    return m_panel->_getItemBackgroundColor(index, uuid);
}

// The last key is remembered, so a repeated signal with the same value does nothing. With 1000
// remembered, a key of 2000 schedules a reload and is stored; a second signal with 2000 is
// ignored.
void MeWidget::seeRefreshKey() {
    const qint64 key = m_holders.refreshKey.value().refreshKey;
    if (key != _lastRefreshKey) {
        _refreshList();
    }
    _lastRefreshKey = key;
}

void MeWidget::_refreshList() {
    // A burst of changes (a like here, a download there) is one reload, and the last of them is
    // never left unseen: the list would keep its old counts until it is opened again.
    if (m_reload->isActive()) {
        return;
    }
    constexpr qint64 minimumGapMs = 1000;
    // Time left until a second has passed since the last reload. If that was at 10000 and it is
    // now 10300, 700 ms are left; at 15000 the result is -4000.
    const qint64 wait = m_reloadedAt + minimumGapMs - QDateTime::currentMSecsSinceEpoch();
    // The lower bound turns a negative or very short wait into refreshDelayMs, which gathers a
    // burst of changes. The upper bound keeps the wait at one second even if the system clock was
    // set back. std::clamp needs refreshDelayMs to be no larger than minimumGapMs.
    m_reload->start(int(std::clamp<qint64>(wait, refreshDelayMs, minimumGapMs)));
}

void MeWidget::refreshActions() {
    const SchemeListRow* selected = m_model->selected();
    const bool uploadedList = m_model->listType() == swipeloom_api::SchemeListType::uploaded;
    // Share, unshare and delete concern the user's own uploads, so the other lists hide them
    // instead of showing them disabled.
    m_share->setVisible(uploadedList);
    m_unshare->setVisible(uploadedList);
    m_deleteUpload->setVisible(uploadedList);
    // Unshare and share test opposite values, so at most one of them is enabled. A selected upload
    // that is shared offers unshare and delete; one that is not shared offers share and delete.
    m_unshare->setAction(uploadedList && selected && selected->shared == true, [this] {
        Guard::run("Unsharing a market scheme", [this] { takeBack(false); });
    });
    m_deleteUpload->setAction(uploadedList && selected, [this] {
        Guard::run("Deleting a market scheme", [this] { takeBack(true); });
    });
    m_share->setAction(uploadedList && selected && selected->shared == false, [this] { share(); });
    m_like->setAction(selected != nullptr && !m_model->isLiking(), [this] {
        Guard::run("Liking a market scheme", [this] { m_model->likeSelected(); });
    });
    m_like->setPressed(selected && m_model->isLiked(*selected));
    // The null test guards the access to uuid, and a scheme already in the local store is not
    // offered again.
    m_download->setAction(selected && !m_model->isLocal(selected->uuid) &&
                              !m_model->isDownloading(),
                          [this] { download(); });
    SchemeListPanel::showBusy(m_like, m_model->isLiking(), u"waiting.liking"_s);
    SchemeListPanel::showBusy(m_download, m_model->isDownloading(), u"waiting.downloading"_s);
    // The text names the current list, so it is set here, where both a tab change and a language
    // change arrive.
    m_panel->setEmptyText(Localization::text(u"waiting.empty."_s + nameOf(m_model->listType())));
}

// Nothing is sent until the question is answered with the positive button; a panel destroyed in
// the meantime ends the matter too.
void MeWidget::share() {
    Guard::run("Sharing a market scheme", [this] {
        QPointer<MeWidget> self(this);
        Notificator::showConfirm(
            Localization::text(u"info.share.title"_s),
            Localization::text(u"info.share.description"_s), [self](AlertButton button) {
                if (!self || button != AlertButton::positive) {
                    return;
                }
                self->m_model->shareSelected([self](bool shared) {
                    if (shared) {
                        Notificator::success(self, Localization::text(u"info.share.success"_s));
                    } else {
                        Notificator::error(self, Localization::text(u"info.share.failed"_s));
                    }
                });
            });
    });
}

// The panel puts its question first, and the download begins in the callback if this widget still
// exists. The model then hands the scheme to the function given here, which passes it to
// LocalManager.
void MeWidget::download() {
    m_panel->askBeforeDownload([self = QPointer<MeWidget>(this)] {
        if (!self) {
            return;
        }
        Guard::run("Downloading a market scheme", [&self] {
            self->m_model->downloadSelected(
                [&holders = self->m_holders](const SchemeForDownload& scheme) {
                    return LocalManager::handleDownloadScheme(holders, scheme);
                });
        });
    });
}

// Runs at construction and when the configuration, the theme or the language changes, so it sets
// everything that depends on one of them. The icon is drawn for the screen's pixel ratio to stay
// sharp.
void MeWidget::refresh() {
    m_icon->setPixmap(Icons::pixmap(u"person"_s, personIconSize, Theme::current().iconColor, 1.0,
                                    devicePixelRatioF()));
    const QString email = m_configs.value().email.value_or(QString());
    m_email->setText(email);
    m_email->setAccessibleName(email);
    m_displayNameLabel->setText(Localization::text(u"community.display_name.label"_s));
    m_displayName->setPlaceholderText(Localization::text(u"community.display_name.placeholder"_s));
    m_displayName->setAccessibleName(Localization::text(u"community.display_name.name"_s));
    m_displayName->setAccessibleDescription(
        Localization::text(u"community.display_name.description"_s));
    // Comes after setText(), because the font size is measured against the new address.
    fitEmail();
}

// A new width may allow a larger font as well as demand a smaller one.
void MeWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitEmail();
}

void MeWidget::fitEmail() {
    // One line: the address shrinks until it fits, down to the smallest size.
    QFont font = m_email->font();
    // At least one pixel, even before the label has been given a width.
    const int available = std::max(1, m_email->width());
    // The search begins at the largest size each time, not at the current one, so the address
    // grows back when there is room.
    int size = emailPixelSize;
    // The smallest size is never measured, only fallen back to. With limits of 16 and 12, for
    // example, the loop tries 16, 15, 14 and 13 and then leaves 12, even if the address is still
    // too wide. An empty address has no width and keeps the largest size.
    for (; size > smallestEmailPixelSize; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(m_email->text()) <= available) {
            break;
        }
    }
    // Needed when the loop ends without a fit: the font then still holds the last size tried, one
    // above the smallest.
    font.setPixelSize(size);
    m_email->setFont(font);
}
