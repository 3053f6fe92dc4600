#include "widgets/table_cell_text_field.h"

#include "markdown_editor/text_context_menu.h"
#include "themes/theme.h"
#include "utils/guard.h"
#include "widgets/character_counter.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr qreal cornerRadius = 8;
constexpr qreal borderWidth = 2;
constexpr qreal fillOpacity = 0.3;

} // namespace

TableCellTextField::TableCellTextField(const std::optional<QString>& text, const QString& hint,
                                       OnComplete onComplete, int width, QWidget* parent)
    : QLineEdit(text.value_or(QString()), parent)
    , m_onComplete(std::move(onComplete))
    , m_startText(text.value_or(QString())) {
    setObjectName(QStringLiteral("tableCellTextField"));
    setPlaceholderText(hint);
    setFrame(false);
    setTextMargins(textIndent, 0, 8, 0);
    setFixedSize(width, qRound(boxHeight));
    // The box is painted here; the line edit only draws the text. A style sheet rule, since the
    // window's style sheet would otherwise fill the field with the palette's base colour.
    setStyleSheet(QStringLiteral("TableCellTextField { background: transparent; border: none; }"));
    setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this,
            qOverload<>(&QWidget::update));
    // Only the user's edits are held to the limit: a text set by the owner is the binding's own.
    connect(this, &QLineEdit::textEdited, this, [this] {
        if (m_limit > 0) {
            m_keptCharacters =
                CharacterCounter::keepWithin(this, std::max(m_limit, m_keptCharacters));
        }
    });
}

void TableCellTextField::setCharacterLimit(int limit) {
    m_limit = std::max(0, limit);
    m_keptCharacters = CharacterCounter::characters(text());
}

QColor TableCellTextField::borderColor() const {
    const std::optional<QColor>& accent = Theme::current().accent;
    return hasFocus() && accent ? *accent : QColor::fromRgba(idleBorder);
}

bool TableCellTextField::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride) {
        // Every key typed here is the field's: no shortcut of the window may take it.
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void TableCellTextField::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        setText(m_startText);
        event->accept();
        Q_EMIT finishRequested();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept();
        Q_EMIT finishRequested();
        return;
    default:
        QLineEdit::keyPressEvent(event);
        // Keys the line edit has no use for stop here too.
        event->accept();
    }
}

void TableCellTextField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (m_onComplete) {
        const OnComplete onComplete = m_onComplete;
        const QString value = text();
        Guard::run("Handing over a cell's text", [&] { onComplete(value); });
    }
}

void TableCellTextField::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal inset = borderWidth / 2;
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius,
                           cornerRadius);
        QColor fill(Qt::gray);
        fill.setAlphaF(float(fillOpacity));
        painter.fillPath(box, fill);
        painter.setPen(QPen(borderColor(), borderWidth));
        painter.drawPath(box);
    }
    QLineEdit::paintEvent(event);
}

void TableCellTextField::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = TextContextMenu::forLineEdit(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}
