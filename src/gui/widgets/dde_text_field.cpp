#include "widgets/dde_text_field.h"

#include "markdown_editor/text_context_menu.h"
#include "themes/theme.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "widgets/character_counter.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScopedValueRollback>
#include <QStyleHints>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Hides the line edit's own cursor: the field draws its cursor in the accent colour.
class NoCursorStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth) {
            return 0;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

} // namespace

DTextField::DTextField(const std::optional<QString>& text, bool readOnly, OnComplete onComplete,
                       const SettingsProvider* settings, QWidget* parent)
    : QLineEdit(parent)
    , m_onComplete(std::move(onComplete))
    , m_settings(settings)
    , m_ownerText(text)
    , m_accepted(text.value_or(QString()))
    , m_blink(new QTimer(this)) {
    setObjectName(u"dTextField"_s);
    setFrame(false);
    setFixedHeight(fieldHeight);
    setTextMargins(leftPadding, 0, 0, 0);
    auto* style = new NoCursorStyle;
    style->setParent(this);
    setStyle(style);
    setReadOnly(readOnly);
    setText(text.value_or(QString()));
    setCursorPosition(0);
    m_blink->setInterval(std::max(100, QApplication::styleHints()->cursorFlashTime() / 2));
    connect(m_blink, &QTimer::timeout, this, [this] {
        m_cursorShown = !m_cursorShown;
        update();
    });
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] {
        m_cursorShown = true;
        update();
    });
    // Enter ends editing: the field gives the focus up, which hands the text on.
    connect(this, &QLineEdit::returnPressed, this, [this] { clearFocus(); });
    connect(this, &QLineEdit::textChanged, this, &DTextField::keepWithinLimit);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &DTextField::applyLook);
    if (m_settings) {
        connect(m_settings, &SettingsProvider::changed, this, qOverload<>(&QWidget::update));
    }
    applyLook();
}

void DTextField::setProps(const std::optional<QString>& text, bool readOnly) {
    if (readOnly != isReadOnly()) {
        setReadOnly(readOnly);
        applyLook();
    }
    if (text == m_ownerText) {
        return;
    }
    m_ownerText = text;
    const QString shown = text.value_or(QString());
    ownerSetText(shown);
    if (!m_completing) {
        m_accepted = shown;
    }
    const QString newScheme = Localization::text(u"str.new_scheme"_s);
    const QString copy = u'(' + Localization::text(u"str.copy"_s) + u')';
    if (shown == newScheme || shown.contains(copy)) {
        setFocus(Qt::OtherFocusReason);
    }
}

void DTextField::setCharacterLimit(int limit) {
    m_limit = std::max(0, limit);
    m_keptCharacters = CharacterCounter::characters(text());
}

void DTextField::ownerSetText(const QString& text) {
    const QScopedValueRollback<bool> owner(m_ownerSetting, true);
    setText(text);
}

void DTextField::keepWithinLimit(const QString& text) {
    if (m_limit > 0 && !m_ownerSetting) {
        m_keptCharacters = CharacterCounter::keepWithin(this, std::max(m_limit, m_keptCharacters));
        return;
    }
    m_keptCharacters = CharacterCounter::characters(text);
}

QColor DTextField::borderColor() const {
    // The focus always shows, also in a read-only field (its text can be selected and copied)
    // and where the desktop gives no accent colour: then in the default accent.
    if (hasFocus()) {
        return QColor::fromRgba(m_settings && m_settings->value().activeColor
                                    ? *m_settings->value().activeColor
                                    : Theme::defaultAccent);
    }
    return QColor::fromRgba(idleBorder);
}

QColor DTextField::cursorColor() const {
    if (m_settings && m_settings->value().activeColor) {
        return QColor::fromRgba(*m_settings->value().activeColor);
    }
    return palette().color(QPalette::Text);
}

void DTextField::applyLook() {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, isReadOnly() ? ContextExtension::t(this).readOnlyText()
                                                  : ContextExtension::t(this).textColor);
    setPalette(colours);
    update();
}

void DTextField::paintEvent(QPaintEvent* event) {
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill(Qt::gray);
    fill.setAlphaF(0.3);
    {
        // The fill goes under the text (the line edit's own base is transparent): over it, it
        // would pale the text.
        QPainter under(this);
        under.setRenderHint(QPainter::Antialiasing);
        under.setPen(Qt::NoPen);
        under.setBrush(fill);
        under.drawRoundedRect(frame, 8, 8);
    }
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(borderColor());
    pen.setWidthF(2);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 8, 8);
    if (hasFocus() && !isReadOnly() && m_cursorShown) {
        const QRect at = cursorRect();
        painter.fillRect(QRect(at.center().x() - 1, at.top(), 2, at.height()), cursorColor());
    }
}

void DTextField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    m_cursorShown = true;
    m_blink->start();
}

void DTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    m_blink->stop();
    update();
    // A context menu or another window taking the focus is no end of editing.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) {
        return;
    }
    if (!isReadOnly()) {
        complete();
    }
}

void DTextField::complete() {
    // A missing callback leaves this false and so counts as a refusal.
    bool accepted = false;
    m_completing = true;
    Guard::run("Ending the edit of a text field",
               [this, &accepted] { accepted = m_onComplete && m_onComplete(text()); });
    m_completing = false;
    // A refusal waits for the event loop below, because the focus change that led here is still
    // being delivered.
    if (accepted) {
        // Read again, as the callback may have replaced the text through setProps().
        m_accepted = text();
        return;
    }
    // The user stays in the field until the owner accepts a value.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

void DTextField::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && !isReadOnly()) {
        ownerSetText(m_accepted);
        clearFocus();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void DTextField::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = TextContextMenu::forLineEdit(this);
    // popup() returns at once, so the menu has to delete itself. Its opening takes the focus for a
    // reason that focusOutEvent() ignores.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void DTextField::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // Covers setReadOnly() called directly on the field, past setProps().
    if (event->type() == QEvent::ReadOnlyChange) {
        applyLook();
    }
}
