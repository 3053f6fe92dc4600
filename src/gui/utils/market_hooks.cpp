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

} // namespace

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
        [&api](const Scheme& scheme, bool share, QObject* context, SchemeUploader::Done done) {
            api.uploadScheme(scheme, share, context,
                             [done = std::move(done)](swipeloom_api::UploadRespStatus status) {
                                 done(resultOf(status));
                             });
        });
}

void MarketHooks::uninstall() {
    InitLinux::setUpdateCheck(nullptr);
    InitLinux::setAuthStatusCheck(nullptr);
    SchemeUploader::install({});
}
