/*
 * Builds the report form and keeps its Send button in step with what is entered. Each radio button
 * carries its reason's enum value as its group id, so the chosen reason is read back from the
 * group and not stored separately. A change of reason or text runs refresh(), which puts both
 * through the market's rules. The caller reads reason() and text() once the dialog is accepted.
 */
#include "widgets/report_dialog.h"

#include "utils/localization.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using swipeloom_api::ReportReason;
using swipeloom_api::ReportRules;

ReportDialog::ReportDialog(QWidget* parent)
    : QDialog(parent) {
    setObjectName(u"reportDialog"_s);
    setWindowTitle(Localization::text(u"community.report.title"_s));
    setAccessibleName(windowTitle());
    auto* column = new QVBoxLayout(this);
    m_intro = new QLabel(Localization::text(u"community.report.intro"_s), this);
    m_intro->setWordWrap(true);
    column->addWidget(m_intro);
    m_reasons = new QButtonGroup(this);
    for (const ReportReason reason : swipeloom_api::reportReasons) {
        const QString name = swipeloom_api::nameOf(reason);
        auto* button =
            new QRadioButton(Localization::text(u"community.report.reasons."_s + name), this);
        button->setObjectName(u"reason_"_s + name);
        button->setAccessibleName(button->text());
        // The id has to be zero or more: the group takes -1 as a request to pick an id itself, and
        // reason() reads any negative id as no choice.
        m_reasons->addButton(button, static_cast<int>(reason));
        column->addWidget(button);
    }
    m_text = new QLineEdit(this);
    m_text->setObjectName(u"reportText"_s);
    // The limit counts the characters as typed, before text() normalises them.
    m_text->setMaxLength(ReportRules::maxTextLength);
    m_text->setPlaceholderText(Localization::text(u"community.report.text"_s));
    m_text->setAccessibleName(Localization::text(u"community.report.text"_s));
    m_text->setAccessibleDescription(Localization::text(u"community.report.text_hint"_s));
    m_text->setToolTip(m_text->accessibleDescription());
    column->addWidget(m_text);
    m_buttons = new QDialogButtonBox(this);
    m_send = m_buttons->addButton(Localization::text(u"community.report.send"_s),
                                  QDialogButtonBox::AcceptRole);
    m_send->setObjectName(u"sendReport"_s);
    QPushButton* cancel =
        m_buttons->addButton(Localization::text(u"str.cancel"_s), QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"cancelReport"_s);
    column->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_reasons, &QButtonGroup::idToggled, this, [this] { refresh(); });
    connect(m_text, &QLineEdit::textChanged, this, [this] { refresh(); });
    // No reason is checked yet, so this first run leaves Send disabled.
    refresh();
}

std::optional<ReportReason> ReportDialog::reason() const {
    // checkedId() is -1 while no button is checked.
    const int id = m_reasons->checkedId();
    if (id < 0) {
        return std::nullopt;
    }
    return static_cast<ReportReason>(id);
}

// Gives the normalised text, the same form refresh() checks, so what was judged valid is what the
// caller gets.
QString ReportDialog::text() const {
    return ReportRules::normalised(m_text->text());
}

QRadioButton* ReportDialog::reasonButton(ReportReason reason) const {
    // Null when no button was added for the reason.
    return qobject_cast<QRadioButton*>(m_reasons->button(static_cast<int>(reason)));
}

void ReportDialog::refresh() {
    const std::optional<ReportReason> chosen = reason();
    // The test of chosen comes first because dereferencing an empty optional is undefined; an
    // empty problem text means the report is acceptable.
    m_send->setEnabled(chosen && ReportRules::problemOf(*chosen, text()).isEmpty());
}
