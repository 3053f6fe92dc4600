#include "utils/apply_scheme_linux.h"

#include "extensions/sout_extension.h"
#include "utils/file_io.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/paths.h"

#include <QFile>
#include <QProcess>
#include <stdexcept>

using namespace Qt::StringLiterals;

QByteArray SchemeApplyUtil::transGesturePropsToConfig(const GesturePropList& gestures) {
    OrderedJson config = OrderedJson::array();
    for (const GesturePropPtr& prop : gestures) {
        OrderedJson event = OrderedJson::object();
        event["Name"] = prop->gesture ? OrderedJson(EnumNames::of(*prop->gesture).toStdString())
                                      : OrderedJson(nullptr);
        event["Direction"] = prop->direction
                                 ? OrderedJson(EnumNames::of(*prop->direction).toStdString())
                                 : OrderedJson(nullptr);
        event["Fingers"] = prop->fingers ? OrderedJson(*prop->fingers) : OrderedJson(nullptr);
        OrderedJson action = OrderedJson::object();
        action["Type"] = prop->type ? OrderedJson(EnumNames::of(*prop->type).toStdString())
                                    : OrderedJson(nullptr);
        action["Action"] =
            prop->command ? OrderedJson(prop->command->toStdString()) : OrderedJson(nullptr);
        OrderedJson element = OrderedJson::object();
        element["Event"] = std::move(event);
        element["Action"] = std::move(action);
        config.push_back(std::move(element));
    }
    const std::string text = config.dump(4, ' ', false, OrderedJson::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QString SchemeApplyUtil::writeConfig(const Scheme& scheme) {
    const QString path = Paths::gestureConfigFile();
    SoutExtension::sout(path);
    if (scheme.isSystemDefault()) {
        QFile file(path);
        if (file.exists() && !file.remove()) {
            throw std::runtime_error(
                (u"Cannot delete "_s + path + u": "_s + file.errorString()).toStdString());
        }
        return path;
    }
    const GesturePropList none;
    FileIo::writeAtomically(
        path, transGesturePropsToConfig(scheme.gestures ? *scheme.gestures : none), true);
    return path;
}

void SchemeApplyUtil::apply(const Scheme& scheme) {
    writeConfig(scheme);
    if (scheme.isSystemDefault()) {
        return;
    }
    Notificator::showConfirm(
        Localization::text(u"info.apply_scheme.success"_s),
        Localization::text(u"info.apply_scheme.description"_s),
        [](AlertButton button) {
            if (button == AlertButton::positive) {
                requestLogout();
            }
        },
        Localization::text(u"info.apply_scheme.logout_immediately"_s),
        Localization::text(u"str.cancel"_s));
}

const QStringList& SchemeApplyUtil::logoutArguments() {
    static const QStringList arguments{
        u"--type=method_call"_s, u"--dest=com.deepin.SessionManager"_s,
        u"/com/deepin/SessionManager"_s, u"com.deepin.SessionManager.RequestLogout"_s};
    return arguments;
}

void SchemeApplyUtil::requestLogout() {
    QProcess::startDetached(u"dbus-send"_s, logoutArguments());
}
