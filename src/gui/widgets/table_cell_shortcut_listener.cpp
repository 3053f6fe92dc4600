/*
 * Turns the key events of a focused cell into a sorted list of distinct physical keys and paints
 * them as chips. event() sees a key press first and either lets Qt move the focus or passes it to
 * keyPressEvent(), which tracks the held keys and records the new one through _tryToAddKey(). The
 * held keys decide whether Tab belongs to a shortcut, so they are emptied whenever the focus comes
 * or goes. Losing the focus ends a recording and hands the joined string to the callback.
 */
#include "widgets/table_cell_shortcut_listener.h"

#include "themes/theme.h"
#include "utils/guard.h"
#include "utils/localization.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal cornerRadius = 8;
constexpr qreal borderWidth = 2;
constexpr qreal fillOpacity = 0.3;
constexpr int chipHeight = 26;
constexpr int chipPadding = 6;
constexpr int chipSpacing = 4;
constexpr qreal chipRadius = 4;

bool isShift(const std::optional<KeyNames>& key) {
    return key && (key->realName == u"Shift_L"_s || key->realName == u"Shift_R"_s);
}

} // namespace

TableCellShortcutListener::TableCellShortcutListener(qreal width, const QString& text,
                                                     OnComplete onComplete, QWidget* parent)
    : QWidget(parent)
    , m_width(qRound(width))
    , m_onComplete(std::move(onComplete))
    , _keys(KeyboardMapper::recordedKeys(text)) {
    setObjectName(u"tableCellShortcutListener"_s);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setFixedSize(m_width, qRound(boxHeight));
    setCursor(Qt::PointingHandCursor);
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this,
            qOverload<>(&QWidget::update));
}

QString TableCellShortcutListener::shortcut() const {
    return KeyboardMapper::shortcutOf(_keys);
}

QString TableCellShortcutListener::chipText(const std::optional<KeyNames>& key) {
    if (!key || key->displayName.isEmpty()) {
        return Localization::text(u"str.null"_s);
    }
    return key->displayName;
}

QStringList TableCellShortcutListener::chipTexts() const {
    QStringList texts;
    for (const KeyNames& key : _keys) {
        texts << chipText(key);
    }
    return texts;
}

bool TableCellShortcutListener::_tryToAddKey(quint32 usage) {
    const std::optional<KeyNames> key = KeyboardMapper::getPhysicalKeyNames(usage);
    if (!key || std::find(_keys.begin(), _keys.end(), *key) != _keys.end()) {
        return false;
    }
    _keys.push_back(*key);
    KeyboardMapper::sortKeys(_keys);
    update();
    Q_EMIT keysChanged();
    return true;
}

void TableCellShortcutListener::clearKeys() {
    // These are reset before the empty check: with no keys recorded there is no change to signal,
    // but a pending replacement must still end.
    m_replaceOnNextKey = false;
    m_addedWhileHeld.clear();
    if (_keys.empty()) {
        return;
    }
    _keys.clear();
    update();
    Q_EMIT keysChanged();
}

QColor TableCellShortcutListener::borderColor() const {
    return hasFocus() ? Theme::current().highlight : QColor::fromRgba(idleBorder);
}

QSize TableCellShortcutListener::sizeHint() const {
    return {m_width, qRound(boxHeight)};
}

bool TableCellShortcutListener::movesFocus(const QKeyEvent& event) const {
    // The pressed Tab is not in m_held yet, because keyPressEvent() adds it later: an empty m_held
    // means Tab alone, and a single held Shift means Shift+Tab.
    if (event.key() == Qt::Key_Tab) {
        return m_held.isEmpty();
    }
    if (event.key() == Qt::Key_Backtab) {
        return m_held.size() == 1 && isShift(m_held.cbegin().value());
    }
    return false;
}

bool TableCellShortcutListener::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Recording keeps every key from the window's shortcuts.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (movesFocus(*key)) {
            if (key->key() == Qt::Key_Backtab) {
                // The Shift of this Shift+Tab was recorded when it went down: drop it again.
                for (const KeyNames& added : m_addedWhileHeld) {
                    // Only a Shift added during this hold is in the list; one recorded earlier
                    // stays in the shortcut.
                    if (isShift(added)) {
                        _keys.erase(std::remove(_keys.begin(), _keys.end(), added), _keys.end());
                        update();
                        Q_EMIT keysChanged();
                    }
                }
            }
            return QWidget::event(event);
        }
        // Tab held with other keys is part of the shortcut, not a move of the focus.
        keyPressEvent(key);
        return true;
    }
    default:
        return QWidget::event(event);
    }
}

void TableCellShortcutListener::keyPressEvent(QKeyEvent* event) {
    event->accept();
    if (event->isAutoRepeat()) {
        return;
    }
    const quint32 code = event->nativeScanCode();
    const std::optional<quint32> usage = KeyboardMapper::usageOfNativeScanCode(code);
    const std::optional<KeyNames> key =
        usage ? KeyboardMapper::getPhysicalKeyNames(*usage) : std::nullopt;
    // Keys outside the table are held too, without a name, so that Tab pressed together with one
    // is not taken for a move of the focus.
    m_held.insert(code, key);
    if (!key) {
        return;
    }
    // Clearing comes before adding, since clearKeys() also resets the flag and empties
    // m_addedWhileHeld; later keys then accumulate. A key outside the table returns above and
    // leaves the old shortcut in place.
    if (m_replaceOnNextKey) {
        clearKeys();
    }
    if (_tryToAddKey(*usage)) {
        m_addedWhileHeld.push_back(*key);
    }
}

void TableCellShortcutListener::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
    // Auto-repeat can send releases for a key that is still down; taking it out of m_held would
    // make the Tab check see it as up.
    if (event->isAutoRepeat()) {
        return;
    }
    m_held.remove(event->nativeScanCode());
    if (m_held.isEmpty()) {
        m_addedWhileHeld.clear();
    }
}

void TableCellShortcutListener::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // Clears here because setFocus() sends no focus event when the cell already has the focus.
    clearKeys();
    setFocus(Qt::MouseFocusReason);
}

void TableCellShortcutListener::focusInEvent(QFocusEvent* event) {
    m_held.clear();
    m_addedWhileHeld.clear();
    // Only focus by Tab or Shift+Tab arms the replacement; the focus taken at first show has
    // another reason, so new keys then add to those read from the text.
    m_replaceOnNextKey =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    update();
    QWidget::focusInEvent(event);
}

void TableCellShortcutListener::focusOutEvent(QFocusEvent* event) {
    // Keys still down now send their release to another widget; left in m_held, they would count
    // as held when the focus returns.
    m_held.clear();
    m_addedWhileHeld.clear();
    m_replaceOnNextKey = false;
    update();
    QWidget::focusOutEvent(event);
    if (m_onComplete) {
        // The call works on local copies, so a callback that replaces m_onComplete does not
        // destroy the function being run.
        const OnComplete onComplete = m_onComplete;
        const QString value = shortcut();
        Guard::run("Handing over a recorded shortcut", [&] { onComplete(value); });
    }
}

void TableCellShortcutListener::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_started) {
        m_started = true;
        setFocus(Qt::OtherFocusReason);
    }
}

int TableCellShortcutListener::chipsWidth(const QStringList& texts, const QFont& font) {
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& text : texts) {
        width += metrics.horizontalAdvance(text) + 2 * chipPadding;
    }
    // Two texts of 20 and 30 pixels give 32 + 42 + 4 = 78; max() keeps an empty list at 0 instead
    // of -4.
    return width + chipSpacing * std::max(0, int(texts.size()) - 1);
}

void TableCellShortcutListener::paintChips(QPainter& painter, const QRect& area,
                                           const QStringList& texts, const QFont& font,
                                           const ChipStyle& style) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    int x = area.left();
    // In an area 41 pixels high starting at 0 the centre is 20, so top = 20 - 13 + 1 = 8, and the
    // chip leaves 8 pixels above it and 7 below.
    const int top = area.center().y() - chipHeight / 2 + 1;
    for (const QString& text : texts) {
        const QRectF chip(x + 0.5, top + 0.5, metrics.horizontalAdvance(text) + 2 * chipPadding,
                          chipHeight - 1);
        QPainterPath path;
        path.addRoundedRect(chip, chipRadius, chipRadius);
        painter.fillPath(path, style.fill);
        painter.setPen(QPen(style.border, 1));
        painter.drawPath(path);
        painter.setPen(style.text);
        painter.drawText(chip, Qt::AlignCenter, text);
        // Advances by the same measure that chipsWidth() adds up, so the two must change together.
        x += int(chip.width()) + chipSpacing;
    }
    painter.restore();
}

void TableCellShortcutListener::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = Theme::current();
    // The pen is centred on the path, so moving the box in by half the pen, 1 pixel, keeps the
    // whole outline inside the widget.
    const qreal inset = borderWidth / 2;
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius,
                       cornerRadius);
    QColor fill(Qt::gray);
    fill.setAlphaF(float(fillOpacity));
    painter.fillPath(box, fill);
    painter.setPen(QPen(borderColor(), borderWidth));
    painter.drawPath(box);
    painter.setClipPath(box);
    QFont chipFont = font();
    chipFont.setPixelSize(13);
    paintChips(painter, rect().adjusted(int(borderWidth) + chipsIndent, 0, 0, 0), chipTexts(),
               chipFont,
               {.text = theme.highlight,
                .fill = theme.dialogBackground,
                .border = QColor::fromRgba(idleBorder)});
}
