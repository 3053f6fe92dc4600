/*
 * Builds a dialog that asks for an optional one-line note before a new version is uploaded. The
 * buttons only accept or reject the dialog; the caller learns the choice from its result and
 * fetches the text through note().
 */
#include "widgets/change_note_dialog.h"

#include "swipeloom_api/upload_rules.h"
#include "utils/localization.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

ChangeNoteDialog::ChangeNoteDialog(QWidget* parent)
    : QDialog(parent) {
    setObjectName(u"changeNoteDialog"_s);
    setWindowTitle(Localization::text(u"info.upload_version.title"_s));
    // Reads the title back, so it has to follow setWindowTitle().
    setAccessibleName(windowTitle());
    auto* column = new QVBoxLayout(this);
    m_intro = new QLabel(Localization::text(u"info.upload_version.intro"_s), this);
    m_intro->setWordWrap(true);
    column->addWidget(m_intro);
    auto* label = new QLabel(Localization::text(u"info.upload_version.note"_s), this);
    column->addWidget(label);
    m_note = new QLineEdit(this);
    m_note->setObjectName(u"changeNote"_s);
    // In UTF-16 units: never more characters than the market keeps.
    m_note->setMaxLength(swipeloom_api::SchemeLimits::maxNoteLength);
    m_note->setAccessibleName(label->text());
    m_note->setAccessibleDescription(Localization::text(
        u"info.upload_version.note_hint"_s,
        {{u"max"_s, QString::number(swipeloom_api::SchemeLimits::maxNoteLength)}}));
    // The placeholder and the tooltip reuse the description, which must therefore be set first.
    m_note->setPlaceholderText(m_note->accessibleDescription());
    m_note->setToolTip(m_note->accessibleDescription());
    label->setBuddy(m_note);
    column->addWidget(m_note);
    m_buttons = new QDialogButtonBox(this);
    m_upload = m_buttons->addButton(Localization::text(u"info.upload_version.upload"_s),
                                    QDialogButtonBox::AcceptRole);
    m_upload->setObjectName(u"uploadVersion"_s);
    // Enter in the note field presses this button, so a note can be sent from the keyboard.
    m_upload->setDefault(true);
    QPushButton* cancel =
        m_buttons->addButton(Localization::text(u"str.cancel"_s), QDialogButtonBox::RejectRole);
    cancel->setObjectName(u"cancelVersion"_s);
    column->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_note->setFocus();
}

// Replaces control characters such as tabs one for one with spaces, so the text never grows past
// the limit. Trimming comes last and so also removes those at the ends: tab, "Fix", tab, "up"
// becomes "Fix up". A blank field gives an empty string.
QString ChangeNoteDialog::note() const {
    QString line = m_note->text();
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control) {
            c = u' ';
        }
    }
    return line.trimmed();
}
