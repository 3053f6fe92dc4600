/*
 * Connects the market client to hooks that the window code calls without knowing Api or Session.
 * install() hands InitLinux two checks and SchemeUploader two functions, one that uploads and one
 * that looks up how a scheme is published. The helpers above it translate the market's answers
 * into SchemeUploader's own enums.
 */
#include "utils/market_hooks.h"

#include "http/api.h"
#include "http/session.h"
#include "utils/guard.h"
#include "utils/init_linux.h"
#include "widgets/scheme_info_box.h"
#include "widgets/version_checker.h"

#include <QTimer>

namespace {

constexpr int updateCheckDelayMs = 3000;

// Without a default label, compilers can warn about an enumerator that is not handled. A value
// outside the enum ends up as error.
SchemeUploader::Result resultOf(swipeloom_api::UploadRespStatus status) {
    switch (status) {
    case swipeloom_api::UploadRespStatus::done:
        return SchemeUploader::Result::done;
    case swipeloom_api::UploadRespStatus::name_occupied:
        return SchemeUploader::Result::name_occupied;
    case swipeloom_api::UploadRespStatus::error:
        break;
    }
    return SchemeUploader::Result::error;
}

// How the signed-in user's uploaded list holds the scheme; unknown without a list.
SchemeUploader::Published
publishedIn(const std::optional<std::vector<swipeloom_api::SimpleSchemeTransMetaData>>& uploaded,
            const QString& uuid) {
    // No list and an empty list differ: the first gives unknown, the second absent.
    if (!uploaded) {
        return SchemeUploader::Published::unknown;
    }
    for (const swipeloom_api::SimpleSchemeTransMetaData& item : *uploaded) {
        // The market keeps uuids in lower case.
        if (item.uuid().compare(uuid, Qt::CaseInsensitive) == 0) {
            return item.shared() ? SchemeUploader::Published::shared
                                 : SchemeUploader::Published::privately;
        }
    }
    return SchemeUploader::Published::absent;
}

} // namespace

// The lambdas keep references, so api and session must outlive the installed hooks and any timer
// or request already started.
void MarketHooks::install(Api& api, Session& session) {
    InitLinux::setUpdateCheck([&api](QWidget* context) {
        // A little after start-up: the first frame never waits for the network stack.
        QTimer::singleShot(updateCheckDelayMs, context, [&api, context] {
            Guard::run("Checking for a newer version",
                       [&] { VersionChecker::checkAtStartUp(api, context); });
        });
    });
    InitLinux::setAuthStatusCheck([&session](QWidget* context) {
        Guard::run("Checking the sign-in status", [&] { session.checkStatus(context); });
    });
    SchemeUploader::install(
        [&api](const Scheme& scheme, bool share, const QString& note, QObject* context,
               SchemeUploader::Done done) {
            api.uploadScheme(
                scheme, share, context,
                [done = std::move(done)](const swipeloom_api::UploadAnswer& answer) {
                    done({resultOf(answer.status), answer.refusal, answer.message});
                },
                note);
        },
        [&api](const QString& uuid, QObject* context,
               std::function<void(SchemeUploader::Published)> done) {
            api.userSchemes(swipeloom_api::SchemeListType::uploaded, context,
                            [uuid, done = std::move(done)](auto result) {
                                // An answer without a list is passed on as unknown, so the caller
                                // is always told something once the request answers.
                                done(publishedIn(result.value, uuid));
                            });
        });
}

// InitLinux tests its functions before calling them, so empty ones turn both checks off. Its
// record that the update check has run stays, so installing again does not repeat that check.
void MarketHooks::uninstall() {
    InitLinux::setUpdateCheck(nullptr);
    InitLinux::setAuthStatusCheck(nullptr);
    SchemeUploader::install({});
}
