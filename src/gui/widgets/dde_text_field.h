#pragma once

#include "models/settings.h"

#include <QLineEdit>
#include <QString>
#include <functional>
#include <optional>

class QTimer;
class SettingsProvider;

// A one-line text field that hands its text to its owner when the user leaves it (by Enter or
// by moving the focus elsewhere) and keeps the user in it until the owner accepts the text.
// Escape puts back the last accepted text and leaves the field.
//
// The frame is a rounded grey box whose border lights in the desktop's accent colour while the
// field is focused and editable; a read-only field shows grey text, keeps a grey border and
// never hands anything on.
class DTextField : public QLineEdit {
    Q_OBJECT
public:
    using OnComplete = std::function<bool(const QString&)>;

    static constexpr int fieldHeight = 41;
    static constexpr int leftPadding = 15;
    static constexpr QRgb idleBorder = 0xFF565656;

    // settings gives the accent colour; without it (or without a known colour) the border
    // stays grey.
    DTextField(const std::optional<QString>& text, bool readOnly, OnComplete onComplete,
               const SettingsProvider* settings = nullptr, QWidget* parent = nullptr);

    // The owner's new values. A changed text replaces the user's; a text that is a new or a
    // copied scheme's name also takes the focus, for renaming.
    void setProps(const std::optional<QString>& text, bool readOnly);
    void setOnComplete(OnComplete onComplete) { m_onComplete = std::move(onComplete); }
    // The most characters (code points) the user can give the text: what is typed or pasted
    // beyond it is cut off. A longer text the owner passes is shown whole; it can shrink, not
    // grow. 0: no limit.
    void setCharacterLimit(int limit);
    int characterLimit() const { return m_limit; }

    const std::optional<QString>& ownerText() const { return m_ownerText; }
    const QString& acceptedText() const { return m_accepted; }
    QColor borderColor() const;
    QColor cursorColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void complete();
    void applyLook();
    void ownerSetText(const QString& text);
    void keepWithinLimit(const QString& text);

    OnComplete m_onComplete;
    const SettingsProvider* m_settings;
    std::optional<QString> m_ownerText;
    QString m_accepted;
    bool m_completing = false;
    QTimer* m_blink;
    bool m_cursorShown = false;
    int m_limit = 0;
    // The characters of the text as last kept; set by the program, it may exceed the limit.
    int m_keptCharacters = 0;
    bool m_ownerSetting = false;
};
