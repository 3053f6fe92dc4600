#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks, before a scheme the market holds already goes up as its next version, for an optional
// line that says what the version changes. Opened with open(); accepted() means upload.
class ChangeNoteDialog : public QDialog {
    Q_OBJECT
public:
    explicit ChangeNoteDialog(QWidget* parent = nullptr);

    // The typed line as the market keeps it: control characters (a pasted line break) become
    // spaces and the white space at its ends goes; empty when nothing was typed.
    QString note() const;

    QLineEdit* noteField() const { return m_note; }
    QPushButton* uploadButton() const { return m_upload; }

private:
    QLabel* m_intro;
    QLineEdit* m_note;
    QDialogButtonBox* m_buttons;
    QPushButton* m_upload;
};
