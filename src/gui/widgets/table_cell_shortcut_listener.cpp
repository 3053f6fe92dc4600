/*
 * A focusable box that records physical keys into _keys and paints them as chips. While recording,
 * a press goes from event() to keyPressEvent() and on to _tryToAddKey(); while stopped,
 * handleStoppedKey() answers the few keys that finish or restart. m_held tracks which keys are
 * down, and two flags set when focus arrives decide whether the next key replaces the old shortcut
 * and whether a Tab is ignored. Whenever focus leaves, the keys are handed to the completion
 * callback as text.
 */
#include "widgets/table_cell_shortcut_listener.h"

#include "themes/theme.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "widgets/accessible_role.h"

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

} // namespace

TableCellShortcutListener::TableCellShortcutListener(qreal width, const QString& text,
                                                     OnComplete onComplete, QWidget* parent)
    : QWidget(parent)
    , m_width(qRound(width))
    , m_onComplete(std::move(onComplete))
    , _keys(KeyboardMapper::recordedKeys(text)) {
    setObjectName(u"tableCellShortcutListener"_s);
    // It takes the keys typed into it: to screen readers an edit field, not a filler.
    installAccessibleRole<TableCellShortcutListener, QAccessible::EditableText>();
    setFocusPolicy(Qt::StrongFocus);
    // Keeps an input method from composing text out of the presses, which must arrive as plain key
    // events.
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setFixedSize(m_width, qRound(boxHeight));
    setCursor(Qt::PointingHandCursor);
    // The empty overload list picks the update() without arguments; colours are read at paint
    // time, so a repaint is enough to follow the theme.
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

// Returns false, with no repaint or signal, for a usage without names or a key already present:
// pressing the same key twice records it once.
bool TableCellShortcutListener::_tryToAddKey(quint32 usage) {
    const std::optional<KeyNames> key = KeyboardMapper::getPhysicalKeyNames(usage);
    if (!key || std::find(_keys.begin(), _keys.end(), *key) != _keys.end()) {
        return false;
    }
    _keys.push_back(*key);
    // Sorting after each addition makes the chips follow sortKeys() rather than the order of
    // pressing.
    KeyboardMapper::sortKeys(_keys);
    update();
    Q_EMIT keysChanged();
    return true;
}

QString TableCellShortcutListener::hintText() const {
    if (!hasFocus() || !m_recording) {
        return {};
    }
    return Localization::text(_keys.empty() ? u"gesture_editor.hints.shortcut_press"_s
                                            : u"gesture_editor.hints.shortcut_start_over"_s);
}

void TableCellShortcutListener::clearKeys() {
    // Reset before the empty check on purpose. Were it left set on an empty list, the first key
    // would be added and the second would then clear it.
    m_replaceOnNextKey = false;
    if (_keys.empty()) {
        return;
    }
    _keys.clear();
    update();
    Q_EMIT keysChanged();
}

QColor TableCellShortcutListener::borderColor() const {
    if (!hasFocus()) {
        return QColor::fromRgba(idleBorder);
    }
    const Theme& theme = Theme::current();
    if (!m_recording) {
        // Focused but not listening: a plain focus frame, not the recording colour.
        return theme.textColor;
    }
    return theme.accent ? *theme.accent : QColor::fromRgba(idleBorder);
}

void TableCellShortcutListener::setRecording(bool recording) {
    // Done even when the state stays the same, so a restart forgets the keys held so far and
    // Escape counts as pressed on its own again.
    m_held.clear();
    if (recording == m_recording) {
        return;
    }
    m_recording = recording;
    update();
    Q_EMIT recordingChanged(recording);
}

bool TableCellShortcutListener::isStoppedKey(const QKeyEvent& event) {
    // The keypad modifier is let through so that the keypad's Enter counts; with Ctrl, Shift or
    // another modifier the key is not one of ours.
    if (event.modifiers() & ~Qt::KeypadModifier) {
        return false;
    }
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
    case Qt::Key_F2:
        return true;
    default:
        return false;
    }
}

bool TableCellShortcutListener::handleStoppedKey(const QKeyEvent& event) {
    if (!isStoppedKey(event)) {
        return false;
    }
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        Q_EMIT finishRequested();
        return true;
    case Qt::Key_Space:
    case Qt::Key_F2:
        setRecording(true);
        // The old keys stay visible until a new one arrives, so restarting and then leaving keeps
        // the shortcut.
        m_replaceOnNextKey = true;
        return true;
    default:
        return false;
    }
}

QSize TableCellShortcutListener::sizeHint() const {
    return {m_width, qRound(boxHeight)};
}

bool TableCellShortcutListener::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Recording keeps every key from the window's shortcuts; stopped, the cell still keeps
        // the keys it answers.
        if (m_recording || isStoppedKey(*static_cast<QKeyEvent*>(event))) {
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
            // triggering a shortcut.
            event->accept();
            return true;
        }
        return QWidget::event(event);
    case QEvent::KeyPress:
        // QWidget::event() would use Tab to move the focus before keyPressEvent() saw it, hence
        // the direct call.
        if (m_recording) {
            // Tab and Shift+Tab are keys like any other here, not moves of the focus.
            keyPressEvent(static_cast<QKeyEvent*>(event));
            return true;
        }
        return QWidget::event(event);
    default:
        return QWidget::event(event);
    }
}

void TableCellShortcutListener::keyPressEvent(QKeyEvent* event) {
    if (!m_recording) {
        if (handleStoppedKey(*event)) {
            event->accept();
        } else {
            QWidget::keyPressEvent(event);
        }
        return;
    }
    event->accept();
    if (event->isAutoRepeat()) {
        return;
    }
    // Escape on its own is how a keyboard leaves the recording; with other keys it is recorded.
    if (event->key() == Qt::Key_Escape && m_held.isEmpty()) {
        // The recorded keys are kept. The next press of Escape finds recording off and goes
        // through handleStoppedKey(), which asks to finish.
        setRecording(false);
        return;
    }
    // The press of the Tab that moved the focus in belongs to the control it came from.
    if (m_arrivalTabHeld && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
        m_held.isEmpty()) {
        return;
    }
    // Any other key ends the exemption, so a later Tab is recorded.
    m_arrivalTabHeld = false;
    // The scan code names the physical key, so press and release match even when a modifier
    // changes key() in between, as Shift turns Tab into Backtab.
    const quint32 code = event->nativeScanCode();
    const std::optional<quint32> usage = KeyboardMapper::usageOfNativeScanCode(code);
    const std::optional<KeyNames> key =
        usage ? KeyboardMapper::getPhysicalKeyNames(*usage) : std::nullopt;
    // Keys without names are tracked too: Escape pressed along with one is not Escape on its own.
    m_held.insert(code, key);
    if (!key) {
        return;
    }
    // Reached only for a key that has names, so an unknown key does not wipe the old shortcut.
    // clearKeys() also resets the flag, so the keys that follow are added.
    if (m_replaceOnNextKey) {
        clearKeys();
    }
    _tryToAddKey(*usage);
}

// Releasing a key leaves _keys alone, so keys pressed one after another build up the same shortcut
// as keys held together.
void TableCellShortcutListener::keyReleaseEvent(QKeyEvent* event) {
    event->accept();
    if (event->isAutoRepeat()) {
        return;
    }
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        m_arrivalTabHeld = false;
    }
    m_held.remove(event->nativeScanCode());
}

// A click clears the keys at once, unlike arriving by Tab. Recording is started here as well
// because setFocus() sends no focusInEvent() when the box already has the focus.
void TableCellShortcutListener::mousePressEvent(QMouseEvent* event) {
    event->accept();
    clearKeys();
    setRecording(true);
    setFocus(Qt::MouseFocusReason);
}

void TableCellShortcutListener::focusInEvent(QFocusEvent* event) {
    setRecording(true);
    // Tabbing through the box must not lose its shortcut, so the old keys go only when a new one
    // is pressed. With other focus reasons new keys join those present.
    m_replaceOnNextKey =
        event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    m_arrivalTabHeld = m_replaceOnNextKey;
    update();
    QWidget::focusInEvent(event);
}

// m_recording is left as it is; borderColor() and hintText() check the focus first, so the box
// still looks idle.
void TableCellShortcutListener::focusOutEvent(QFocusEvent* event) {
    m_held.clear();
    m_replaceOnNextKey = false;
    m_arrivalTabHeld = false;
    update();
    QWidget::focusOutEvent(event);
    if (m_onComplete) {
        // Callback and text are copied to locals and called last, so no member is read once the
        // callback runs, even if it changes or removes this widget.
        const OnComplete onComplete = m_onComplete;
        const QString value = shortcut();
        Guard::run("Handing over a recorded shortcut", [&] { onComplete(value); });
    }
}

void TableCellShortcutListener::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events come again after each hiding; only the first may take the focus.
    if (!m_started) {
        m_started = true;
        if (m_takesFocusWhenShown) {
            setFocus(Qt::OtherFocusReason);
        }
    }
}

// Must match the advance in paintChips(), since the hint is placed by it. Texts 10 and 20 wide
// give 22 + 32 + 4 = 58; an empty list gives 0.
int TableCellShortcutListener::chipsWidth(const QStringList& texts, const QFont& font) {
    const QFontMetrics metrics(font);
    int width = 0;
    for (const QString& text : texts) {
        width += metrics.horizontalAdvance(text) + 2 * chipPadding;
    }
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
    // In an area 40 high starting at 0 the centre is 19, so top is 19 - 13 + 1 = 7, with 7 left
    // above and below the chip.
    const int top = area.center().y() - chipHeight / 2 + 1;
    for (const QString& text : texts) {
        // The half-pixel offset centres the 1 px outline on whole pixels, and the height of 25
        // plus that outline fills chipHeight.
        const QRectF chip(x + 0.5, top + 0.5, metrics.horizontalAdvance(text) + 2 * chipPadding,
                          chipHeight - 1);
        QPainterPath path;
        path.addRoundedRect(chip, chipRadius, chipRadius);
        painter.fillPath(path, style.fill);
        painter.setPen(QPen(style.border, 1));
        painter.drawPath(path);
        painter.setPen(style.text);
        painter.drawText(chip, Qt::AlignCenter, text);
        x += int(chip.width()) + chipSpacing;
    }
    painter.restore();
}

void TableCellShortcutListener::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& theme = Theme::current();
    // Half the pen lies outside the path, so the box is drawn in by 1 to keep the 2 px border
    // within the widget.
    const qreal inset = borderWidth / 2;
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), cornerRadius,
                       cornerRadius);
    QColor fill(Qt::gray);
    fill.setAlphaF(float(fillOpacity));
    painter.fillPath(box, fill);
    painter.setPen(QPen(borderColor(), borderWidth));
    painter.drawPath(box);
    // Chips wider than the box are cut at its rounded edge.
    painter.setClipPath(box);
    QFont chipFont = font();
    chipFont.setPixelSize(13);
    const QRect chipsArea = rect().adjusted(int(borderWidth) + chipsIndent, 0, 0, 0);
    const QStringList texts = chipTexts();
    paintChips(
        painter, chipsArea, texts, chipFont,
        {.text = Theme::readableOn(theme.accent.value_or(theme.textColor), theme.dialogBackground),
         .fill = theme.dialogBackground,
         .border = QColor::fromRgba(idleBorder)});
    const QString hint = hintText();
    // Only hint drawing follows; anything to be painted regardless of a hint belongs above this
    // return.
    if (hint.isEmpty()) {
        return;
    }
    // After the chips, in what room they leave; cut rather than drawn over them.
    const int chipsRight = texts.isEmpty() ? chipsArea.left() - chipSpacing
                                           : chipsArea.left() + chipsWidth(texts, chipFont);
    // Chips 58 wide put the hint 58 + 8 = 66 from the chips' left edge; without chips the offset
    // is -4 + 8 = 4.
    const QRect hintArea = chipsArea.adjusted(chipsRight - chipsArea.left() + 2 * chipSpacing, 0,
                                              -chipsIndent - int(borderWidth), 0);
    if (hintArea.width() <= 0) {
        return;
    }
    QFont hintFont = font();
    hintFont.setPixelSize(12);
    painter.setFont(hintFont);
    painter.setPen(theme.textColor);
    painter.drawText(hintArea, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetrics(hintFont).elidedText(hint, Qt::ElideRight, hintArea.width()));
}
