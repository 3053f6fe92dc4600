#include "utils/alert_platform.h"

#include "utils/guard.h"
#include "utils/helper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// QMessageBox turns Escape and the close button into a click on one of its buttons (or ignores
// them when it cannot pick one). Here both simply close the box without a clicked button.
class AlertBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Cancel)) {
            reject();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent* event) override { QDialog::closeEvent(event); }
};

// The application's window, whether or not it is active: a box without a parent would block
// nothing, and the action that asked could be started again behind it.
QWidget* applicationWindow() {
    if (H::instance().hasTopContext()) {
        if (auto* context = qobject_cast<QWidget*>(H::instance().topContext())) {
            return context->window();
        }
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowType() == Qt::Window) {
            return widget;
        }
    }
    return nullptr;
}

void openBox(const QString& windowTitle, const QString& text, const QString& positiveTitle,
             const std::optional<QString>& negativeTitle, AlertCallback done,
             bool negativeIsDefault = false) {
    auto* box = new AlertBox(applicationWindow());
    box->setObjectName(u"alertBox"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(windowTitle);
    box->setText(text);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::NoIcon);
    QPushButton* positive = box->addButton(positiveTitle, QMessageBox::AcceptRole);
    QPushButton* negative =
        negativeTitle ? box->addButton(*negativeTitle, QMessageBox::RejectRole) : nullptr;
    box->setDefaultButton(negativeIsDefault && negative ? negative : positive);

    // finished() fires once per close, but the callback is moved out anyway so that it can never
    // run twice.
    auto pending = std::make_shared<AlertCallback>(std::move(done));
    QObject::connect(box, &QMessageBox::finished, box, [box, positive, negative, pending] {
        if (!*pending) {
            return;
        }
        const AlertCallback callback = std::exchange(*pending, nullptr);
        const QAbstractButton* clicked = box->clickedButton();
        const AlertButton answer = clicked == nullptr    ? AlertButton::other
                                   : clicked == positive ? AlertButton::positive
                                   : clicked == negative ? AlertButton::negative
                                                         : AlertButton::other;
        Guard::run("Answering a question", [&] { callback(answer); });
    });
    box->open();
}

} // namespace

void AlertImplQt::showConfirm(const QString& windowTitle, const QString& text,
                              const QString& positiveButtonTitle,
                              const QString& negativeButtonTitle, AlertCallback done) {
    openBox(windowTitle, text, positiveButtonTitle, negativeButtonTitle, std::move(done));
}

void AlertImplQt::showCautiousConfirm(const QString& windowTitle, const QString& text,
                                      const QString& positiveButtonTitle,
                                      const QString& negativeButtonTitle, AlertCallback done) {
    openBox(windowTitle, text, positiveButtonTitle, negativeButtonTitle, std::move(done), true);
}

void AlertImplQt::showAlert(const QString& windowTitle, const QString& text,
                            const QString& buttonTitle, AlertCallback done) {
    openBox(windowTitle, text, buttonTitle, std::nullopt, std::move(done));
}
