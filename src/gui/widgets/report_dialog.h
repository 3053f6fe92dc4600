#pragma once

#include "swipeloom_api/community_rules.h"

#include <QDialog>
#include <optional>

class QButtonGroup;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Asks why a market entry is reported: one reason of the market's list (radio buttons, Up and
// Down move between them) and one line of text, required for "something else". Send stays
// disabled until the report is one the market takes. Opened with open(); accepted() means send.
class ReportDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReportDialog(QWidget* parent = nullptr);

    std::optional<swipeloom_api::ReportReason> reason() const;
    QString text() const;

    QRadioButton* reasonButton(swipeloom_api::ReportReason reason) const;
    QLineEdit* textField() const { return m_text; }
    QPushButton* sendButton() const { return m_send; }

private:
    void refresh();

    QLabel* m_intro;
    QButtonGroup* m_reasons;
    QLineEdit* m_text;
    QDialogButtonBox* m_buttons;
    QPushButton* m_send;
};
