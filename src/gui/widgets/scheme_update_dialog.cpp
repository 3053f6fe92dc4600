/*
 * Shows what happens to a downloaded scheme that has a newer version or has left its market. Each
 * constructor turns its input into a title, a summary and, for an update, a list of lines, then
 * hands them to build(), which creates all the widgets. SchemeDiff does the comparing;
 * changeLines() only puts its result into words through bindingText() and actionText(). The stored
 * callback runs only from the accepted handler, after the dialog has closed itself.
 */
#include "widgets/scheme_update_dialog.h"

#include "models/local_schemes_model.h"
#include "utils/guard.h"
#include "utils/localization.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Callers pass only the last part of the key: "update" looks up "market_versions.update".
QString textOf(const QString& key, const QHash<QString, QString>& args = {}) {
    return Localization::text(u"market_versions."_s + key, args);
}

// Missing parts become empty text but the separator stays: a type reading "T" with command "ls"
// gives "T: ls", and without a command "T: ".
QString actionText(const GestureProp& prop) {
    const QString type =
        prop.type ? Localization::text(u"gesture_editor.types."_s + EnumNames::of(*prop.type))
                  : QString();
    return type + u": "_s + prop.command.value_or(QString());
}

} // namespace

SchemeUpdateDialog::SchemeUpdateDialog(const Scheme& held, const Scheme& newer,
                                       std::function<void()> onUpdate, QWidget* parent)
    : QDialog(parent)
    , m_onUpdate(std::move(onUpdate)) {
    // Stands in for a scheme without gestures, so the comparison still runs against an empty list:
    // with nothing held, every newer binding has no counterpart.
    const GesturePropList none;
    build(
        textOf(u"dialog_title"_s, {{u"name"_s, held.name.value_or(QString())}}),
        textOf(u"dialog_summary"_s, {{u"from"_s, QString::number(held.marketVersion.value_or(0))},
                                     {u"to"_s, QString::number(newer.marketVersion.value_or(0))}}),
        changeLines(held.gestures ? *held.gestures : none, newer.gestures ? *newer.gestures : none),
        true);
}

SchemeUpdateDialog::SchemeUpdateDialog(const Scheme& held, const MarketUpdate& update,
                                       QWidget* parent)
    : QDialog(parent) {
    // m_onUpdate stays empty on this path, and build() adds no accepting button for it.
    QString summary;
    switch (update.state) {
    case MarketUpdateState::withdrawn:
        summary = textOf(u"withdrawn_text"_s);
        break;
    case MarketUpdateState::hidden:
        summary = textOf(u"hidden_text"_s);
        break;
    // Every state but the two above lands here, so a new enum value shows this text until it gets
    // a case of its own.
    default:
        summary = textOf(u"gone_text"_s);
        break;
    }
    build(textOf(u"dialog_title"_s, {{u"name"_s, held.name.value_or(QString())}}), summary, {},
          false);
}

QString SchemeUpdateDialog::bindingText(const GestureProp& prop) {
    const QString gesture =
        prop.gesture
            ? Localization::text(u"gesture_editor.gestures."_s + EnumNames::of(*prop.gesture))
            : QString();
    QString where = gesture;
    // A direction of none is treated like a missing one: "swipe" with "up" reads "swipe up", with
    // none just "swipe".
    if (prop.direction && *prop.direction != GestureDirection::none) {
        where += u' ' + Localization::text(u"gesture_editor.directions."_s +
                                           EnumNames::of(*prop.direction));
    }
    return textOf(u"binding"_s, {{u"fingers"_s, QString::number(prop.fingers.value_or(0))},
                                 {u"gesture"_s, where},
                                 {u"action"_s, actionText(prop)}});
}

QStringList SchemeUpdateDialog::changeLines(const GesturePropList& before,
                                            const GesturePropList& after) {
    const std::vector<SchemeChange> changes = SchemeDiff::between(before, after);
    QStringList lines;
    // The marks are taken from the changes, not from the whole newer scheme.
    for (const SchemeRiskMark& mark : SchemeDiff::riskMarksOf(changes)) {
        lines << textOf(u"risk"_s, {{u"text"_s, mark.text}, {u"part"_s, mark.part}});
    }
    // Lines keep the order SchemeDiff::between() returns. The cases dereference before for
    // removed, after for added and both for changed, so those sides must be filled in.
    for (const SchemeChange& change : changes) {
        switch (change.kind) {
        case SchemeChange::Kind::removed:
            lines << textOf(u"removed"_s, {{u"binding"_s, bindingText(*change.before)}});
            break;
        case SchemeChange::Kind::changed:
            lines << textOf(u"changed"_s, {{u"binding"_s, bindingText(*change.before)},
                                           {u"action"_s, actionText(*change.after)}});
            break;
        case SchemeChange::Kind::added:
            lines << textOf(u"added"_s, {{u"binding"_s, bindingText(*change.after)}});
            break;
        }
    }
    return lines;
}

void SchemeUpdateDialog::build(const QString& title, const QString& summary,
                               const QStringList& lines, bool offersUpdate) {
    setObjectName(u"SchemeUpdateDialog"_s);
    setWindowTitle(title);
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(summary);
    heading->setObjectName(u"summary"_s);
    heading->setWordWrap(true);
    layout->addWidget(heading);
    if (offersUpdate) {
        // Created only when an update is offered; otherwise m_changes stays null.
        m_changes = new QListWidget;
        m_changes->setObjectName(u"changes"_s);
        m_changes->setAccessibleName(textOf(u"changes"_s));
        m_changes->setWordWrap(true);
        // An empty comparison still gives one line saying so, rather than a blank box.
        m_changes->addItems(lines.isEmpty() ? QStringList{textOf(u"no_changes"_s)} : lines);
        layout->addWidget(m_changes, 1);
    }
    auto* buttons = new QDialogButtonBox;
    if (offersUpdate) {
        QPushButton* update = buttons->addButton(textOf(u"update"_s), QDialogButtonBox::AcceptRole);
        update->setObjectName(u"update"_s);
        QPushButton* notNow =
            buttons->addButton(textOf(u"not_now"_s), QDialogButtonBox::RejectRole);
        notNow->setObjectName(u"notNow"_s);
        update->setDefault(true);
    } else {
        QPushButton* close = buttons->addButton(textOf(u"close"_s), QDialogButtonBox::RejectRole);
        close->setObjectName(u"close"_s);
        close->setDefault(true);
    }
    // accept() comes first, so the dialog is closed before the update starts. Closing only
    // schedules the deletion, so m_onUpdate can still be read here.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        accept();
        if (m_onUpdate) {
            Guard::run("Updating the scheme", m_onUpdate);
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // The dialog deletes itself once closed, so it must be created with new and not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(420, 360);
}
