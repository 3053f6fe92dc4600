#include "utils/notificator.h"

#include "extensions/sout_extension.h"
#include "utils/localization.h"

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<AlertImpl>& installedImpl() {
    static std::shared_ptr<AlertImpl> impl;
    return impl;
}

std::shared_ptr<ToastImpl>& installedToasts() {
    static std::shared_ptr<ToastImpl> impl;
    return impl;
}

void toast(ToastKind kind, QObject* context, const QString& title,
           const std::optional<QString>& description) {
    if (const std::shared_ptr<ToastImpl>& impl = installedToasts()) {
        impl->show(kind, context, title, description);
        return;
    }
    // Title "Saved" with description "2 files" prints as "Saved: 2 files"; without a description
    // the title stands alone.
    SoutExtension::sout(description ? title + u": "_s + *description : title);
}

// The reference is borrowed from the installed pointer, so it must not be kept beyond the call
// that asked for it.
AlertImpl& requireImpl() {
    if (!installedImpl()) {
        throw std::logic_error("No alert dialog is available to ask the user");
    }
    return *installedImpl();
}

} // namespace

// Passing null uninstalls the dialog, after which showConfirm() and showAlert() throw.
void Notificator::setAlertImpl(std::shared_ptr<AlertImpl> impl) {
    installedImpl() = std::move(impl);
}

// Gives a non-owning pointer, null when nothing is installed; unlike requireImpl() it does not
// throw.
AlertImpl* Notificator::alertImpl() {
    return installedImpl().get();
}

void Notificator::showConfirm(const QString& title, const QString& description, AlertCallback done,
                              const std::optional<QString>& positiveButtonTitle,
                              const std::optional<QString>& negativeButtonTitle) {
    // Checked first, so that without a dialog the call throws before done is moved away.
    AlertImpl& impl = requireImpl();
    impl.showConfirm(
        title, description, positiveButtonTitle.value_or(Localization::text(u"str.yes"_s)),
        negativeButtonTitle.value_or(Localization::text(u"str.no"_s)), std::move(done));
}

void Notificator::showCautiousConfirm(const QString& title, const QString& description,
                                      AlertCallback done, const QString& positiveButtonTitle,
                                      const QString& negativeButtonTitle) {
    requireImpl().showCautiousConfirm(title, description, positiveButtonTitle, negativeButtonTitle,
                                      std::move(done));
}

void Notificator::showAlert(const QString& title, const QString& description, AlertCallback done) {
    requireImpl().showAlert(title, description, Localization::text(u"str.ok"_s), std::move(done));
}

void Notificator::setToastImpl(std::shared_ptr<ToastImpl> impl) {
    installedToasts() = std::move(impl);
}

void Notificator::error(QObject* context, const QString& title,
                        const std::optional<QString>& description) {
    toast(ToastKind::error, context, title, description);
}

void Notificator::success(QObject* context, const QString& title,
                          const std::optional<QString>& description) {
    toast(ToastKind::success, context, title, description);
}

void Notificator::info(QObject* context, const QString& title,
                       const std::optional<QString>& description) {
    toast(ToastKind::info, context, title, description);
}

void Notificator::withAction(ToastKind kind, QObject* context, const QString& title,
                             const std::optional<QString>& description, const ToastAction& action) {
    if (const std::shared_ptr<ToastImpl>& impl = installedToasts()) {
        impl->showWithAction(kind, context, title, description, action);
        return;
    }
    toast(kind, context, title, description);
}
