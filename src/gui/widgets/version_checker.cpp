/*
 * Shows the installed version beside a button, asks the market through Api which version it has
 * published, and turns the answer into a notice or a question. A press of the button runs
 * _checkUpdate, which raises m_checking, sends the request, lowers the flag when the reply comes
 * and leaves the wording to answer. The start-up check is static and needs no widget of this
 * class; it speaks up for a newer version alone and remembers a refused one in the preferences.
 * Both paths compare with VersionCheck::isNewer and end in openChangeLog when the user agrees.
 */
#include "widgets/version_checker.h"

#include "extensions/shared_preferences_extenstion.h"
#include "http/api.h"
#include "http/version_check.h"
#include "models/configs.h"
#include "themes/theme.h"
#include "utils/deployment.h"
#include "utils/guard.h"
#include "utils/helper.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/package_info.h"
#include "utils/url_opener.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSettings>

using namespace Qt::StringLiterals;

VersionChecker::VersionChecker(Api& api, QWidget* parent)
    : QWidget(parent)
    , m_api(api) {
    setObjectName(u"versionChecker"_s);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    m_version = new QLabel(this);
    m_version->setObjectName(u"installedVersion"_s);
    m_check = new QPushButton(this);
    m_check->setObjectName(u"checkUpdate"_s);
    m_check->setFlat(true);
    m_check->setCursor(Qt::PointingHandCursor);
    connect(m_check, &QPushButton::clicked, this,
            [this] { Guard::run("Checking for a newer version", [this] { _checkUpdate(); }); });
    row->addWidget(m_version);
    row->addWidget(m_check);
    // With this as the receiver, Qt drops the connection when the widget is destroyed, so a later
    // language change can't reach a dead widget.
    connect(&Localization::instance(), &Localization::localeChanged, this,
            &VersionChecker::retranslate);
    // The label and the button have no text until this call, and it uses both pointers, so it has
    // to come after they are created.
    retranslate();
}

// The texts are derived here from the locale and m_checking together, so a language change in the
// middle of a check keeps the waiting text, only translated.
void VersionChecker::retranslate() {
    m_version->setText(Localization::text(u"version.current"_s) + u" : "_s +
                       PackageInfo::version());
    m_check->setText(
        Localization::text(m_checking ? u"waiting.version_checking"_s : u"version.check_update"_s));
    // The accessible name keeps naming the action while the visible text changes; progress goes
    // into the description, which a null string clears once the check is over.
    m_check->setAccessibleName(Localization::text(u"version.check_update"_s));
    m_check->setAccessibleDescription(m_checking ? Localization::text(u"waiting.version_checking"_s)
                                                 : QString());
}

void VersionChecker::openChangeLog() {
    const QUrl changeLog = Deployment::changeLogUrl();
    UrlOpener& opener = UrlOpener::instance();
    // When the desktop can't open the address nothing happens and the user gets no message.
    if (opener.canOpen(changeLog)) {
        opener.open(changeLog);
    }
}

void VersionChecker::setChecking(bool checking) {
    // The flag has to change before retranslate runs, because the button text is chosen from it.
    m_checking = checking;
    m_check->setEnabled(!checking);
    retranslate();
}

void VersionChecker::_checkUpdate() {
    // One question at a time: a second press while the market is being asked sends nothing.
    if (m_checking) {
        return;
    }
    setChecking(true);
    // The reply arrives after this method has returned; the QPointer turns null if the widget is
    // gone by then.
    QPointer<VersionChecker> self(this);
    m_api.checkAppVersion(false, this, [self](ApiResult<swipeloom_api::AppVersion> answer) {
        if (!self) {
            return;
        }
        // Lowered before the answer is looked at, so the button is usable again whichever early
        // return answer takes.
        self->setChecking(false);
        self->answer(answer);
    });
}

// The cases are tested from least to most known: no contact, no usable value, no comparable
// number, newer, up to date. The value is dereferenced only below the second test.
void VersionChecker::answer(const ApiResult<swipeloom_api::AppVersion>& answer) {
    if (answer.isEmpty() || answer.connectionFailure) {
        // Out of reach: the market's error toast said so.
        return;
    }
    if (!answer.value) {
        // The market has no version yet (404), or refused or sent something unreadable.
        const bool nonePublished = answer.httpError && answer.httpError->code == 404;
        if (nonePublished) {
            Notificator::info(this, Localization::text(u"waiting.version_none"_s));
        } else {
            Notificator::error(this, Localization::text(u"waiting.version_failed"_s));
        }
        return;
    }
    const std::optional<bool> newer =
        VersionCheck::isNewer(PackageInfo::buildNumber(), answer.value->versionCode());
    if (!newer) {
        // This build carries no number to compare: all that can be said is what the market has.
        Notificator::info(this, Localization::text(u"waiting.version_latest_is"_s,
                                                   {{u"version"_s, answer.value->versionName()}}));
        return;
    }
    // The optional has three outcomes, so its content must be read here: an optional holding false
    // would still pass a plain test of newer.
    if (*newer) {
        Notificator::showConfirm(Localization::text(u"info.new_version.title"_s,
                                                    {{u"version"_s, answer.value->versionName()}}),
                                 Localization::text(u"info.new_version.description_for_manual"_s),
                                 [](AlertButton button) {
                                     // Another choice stores nothing, so the next press offers the
                                     // same version again, unlike a no at start-up.
                                     if (button == AlertButton::positive) {
                                         openChangeLog();
                                     }
                                 });
        return;
    }
    Notificator::info(this, Localization::text(u"info.new_version.title_already_latest"_s));
}

void VersionChecker::checkAtStartUp(Api& api, QWidget* context) {
    api.checkAppVersion(true, context, [](ApiResult<swipeloom_api::AppVersion> answer) {
        if (!answer.value) {
            return;
        }
        const qint64 latest = answer.value->versionCode();
        const std::optional<bool> newer = VersionCheck::isNewer(PackageInfo::buildNumber(), latest);
        const qint64 ignored =
            H::instance().sp().value(PreferenceKeys::ignoredUpdateVersion, 0).toLongLong();
        // A refused version silences itself and older ones: with 12 stored, a latest of 12 stays
        // quiet and 13 is offered. The default of 0 applies when nothing was ever refused.
        if (!newer || !*newer || ignored >= latest) {
            return;
        }
        Notificator::showConfirm(Localization::text(u"info.new_version.title"_s,
                                                    {{u"version"_s, answer.value->versionName()}}),
                                 Localization::text(u"info.new_version.description_for_startup"_s,
                                                    {{u"yes"_s, Localization::text(u"str.yes"_s)},
                                                     {u"no"_s, Localization::text(u"str.no"_s)}}),
                                 [latest](AlertButton button) {
                                     if (button == AlertButton::positive) {
                                         openChangeLog();
                                     } else if (button == AlertButton::negative) {
                                         SharedPreferencesExtenstion::updateInt(
                                             H::instance().sp(),
                                             PreferenceKeys::ignoredUpdateVersion, int(latest));
                                     }
                                 });
    });
}
