/*
 * Shows a Markdown text as a rendered preview and swaps it for an editor while the user edits.
 * Only one of the two controls exists at a time, and rebuild() replaces it whenever the mode or
 * the shown text changes. m_text is the owner's text and m_previewText the one on show; a finished
 * draft goes to the owner through m_onComplete, whose answer decides whether the editor closes. A
 * refused draft stays in the editor, marked by a note and an accessible description, and
 * setProps() then leaves the editor alone. contentChanged tells the surroundings that the needed
 * height may have changed.
 */
#include "widgets/dde_markdown_field.h"

#include "markdown_editor/md_editor.h"
#include "markdown_renderer/md_image_loader.h"
#include "markdown_renderer/md_preview.h"
#include "themes/theme.h"
#include "utils/guard.h"
#include "utils/localization.h"
#include "utils/notificator.h"
#include "utils/url_opener.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The keys are fixed, but the texts are fetched anew on each call, so an editor gets its tooltips
// in the language in force when it is built.
QHash<ActionType, QString> editorTooltips() {
    static const std::pair<ActionType, const char16_t*> keys[] = {
        {ActionType::done, u"md_editor.done"},
        {ActionType::undo, u"md_editor.undo"},
        {ActionType::redo, u"md_editor.redo"},
        {ActionType::image, u"md_editor.image"},
        {ActionType::link, u"md_editor.link"},
        {ActionType::fontBold, u"md_editor.font_bold"},
        {ActionType::fontItalic, u"md_editor.font_italic"},
        {ActionType::fontStrikethrough, u"md_editor.font_strikethrough"},
        {ActionType::textQuote, u"md_editor.text_quote"},
        {ActionType::list, u"md_editor.list"},
        {ActionType::h1, u"md_editor.h1"},
        {ActionType::h2, u"md_editor.h2"},
        {ActionType::h3, u"md_editor.h3"},
        {ActionType::h4, u"md_editor.h4"},
        {ActionType::h5, u"md_editor.h5"},
    };
    QHash<ActionType, QString> tooltips;
    for (const auto& [type, key] : keys) {
        tooltips.insert(type, Localization::text(QString::fromUtf16(key)));
    }
    return tooltips;
}

} // namespace

DMarkdownField::DMarkdownField(bool readOnly, const std::optional<QString>& text,
                               OnComplete onComplete, const SettingsProvider* settings,
                               QWidget* parent)
    : QWidget(parent)
    , m_readOnly(readOnly)
    , m_text(text)
    , m_previewText(text)
    , m_onComplete(std::move(onComplete))
    , m_settings(settings) {
    setObjectName(u"dMarkdownField"_s);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth(), and wrapped text would not
    // get the height it needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* layout = new QVBoxLayout(this);
    // Keeps the children off the frame, which paintEvent() draws 2 pixels wide along the edge.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    m_unsavedNote = new QLabel(this);
    m_unsavedNote->setObjectName(u"descriptionUnsaved"_s);
    m_unsavedNote->setTextFormat(Qt::PlainText);
    m_unsavedNote->setWordWrap(true);
    m_unsavedNote->setContentsMargins(editorPadding, 2, editorPadding, 2);
    QFont noteFont = m_unsavedNote->font();
    noteFont.setBold(true);
    m_unsavedNote->setFont(noteFont);
    m_unsavedNote->hide();
    layout->addWidget(m_unsavedNote);
    connect(&Localization::instance(), &Localization::localeChanged, this,
            &DMarkdownField::retranslate);
    // Focus usually lands on a child such as the editor's text area, which sends no focus event to
    // this widget. Watching the whole application catches it, and the border is repainted only
    // when focus crosses the field's boundary.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const bool inside = now && (now == this || isAncestorOf(now));
        if (inside != m_focusInside) {
            m_focusInside = inside;
            update();
        }
    });
    if (m_settings) {
        connect(m_settings, &SettingsProvider::changed, this, qOverload<>(&QWidget::update));
    }
    // Needs the layout and the note created above: the control is inserted at position 0, which
    // keeps the note below it.
    rebuild(false);
    retranslate();
}

bool DMarkdownField::opensLink(const QString& href) {
    // The leading colons pick the free function; without them the call would find this method and
    // recurse without end.
    return ::opensLink(href);
}

void DMarkdownField::setProps(bool readOnly, const std::optional<QString>& text) {
    const bool readOnlyChanged = readOnly != m_readOnly;
    m_readOnly = readOnly;
    if (hasUnsavedDraft() && !m_readOnly) {
        // The draft is the user's work that is not stored anywhere: the owner's text is taken
        // for later, the editor stays.
        m_text = text;
        return;
    }
    // An absent text and an empty one count as different here, so a change from one to the other
    // rebuilds the control too.
    if (text != m_text) {
        m_text = text;
        m_previewText = text;
        rebuild(false);
    } else if (readOnlyChanged) {
        rebuild(false);
    }
}

// The limit is kept as well as passed on, because the editor exists only during an edit; rebuild()
// hands it to the next one if it is above zero.
void DMarkdownField::setCharacterLimit(int limit) {
    m_characterLimit = limit;
    if (m_editor) {
        m_editor->setCharacterLimit(limit);
    }
}

void DMarkdownField::setFieldName(const QString& name) {
    m_fieldName = name;
    setAccessibleName(name);
    if (m_editor) {
        m_editor->textArea()->setAccessibleName(name);
    }
}

// Unlike setProps(), this drops an open draft and rebuilds even if nothing differs.
void DMarkdownField::reset(bool readOnly, const std::optional<QString>& text) {
    setUnsaved(false);
    m_readOnly = readOnly;
    m_text = text;
    m_previewText = text;
    rebuild(false);
}

// Returns false only if the owner refused the draft; the editor then stays open with it. True
// means there was nothing to store or it was stored, and in the unchanged case an open editor is
// left as it is.
bool DMarkdownField::finishEdit() {
    if (!m_editor || isPreview()) {
        return true;
    }
    // An editor nobody typed into (a scheme without a description shows one) has nothing to
    // store: an absent description stays absent.
    const QString draft = m_editor->getText();
    if (draft != m_text.value_or(QString())) {
        return editorDone(draft);
    }
    return true;
}

void DMarkdownField::discardDraft() {
    if (!m_editor || isPreview()) {
        return;
    }
    setUnsaved(false);
    // Goes back to the owner's latest text, which setProps() may have replaced while the draft was
    // open.
    m_previewText = m_text;
    rebuild(false);
}

void DMarkdownField::setUnsaved(bool unsaved) {
    // Leaving early spares a new layout and a contentChanged signal when nothing changes.
    // editorDone() has to restore the flag before it calls this for the same reason.
    if (unsaved == m_unsaved) {
        return;
    }
    m_unsaved = unsaved;
    m_unsavedNote->setVisible(unsaved);
    retranslate();
    // The note adds to heightForWidth(), so the parent layout has to ask again.
    updateGeometry();
    Q_EMIT contentChanged();
}

// Runs on a change of language and on each change of the unsaved flag. The description gives
// screen readers the same message as the visible note, and the text area gets it too because that
// is where the focus is during an edit.
void DMarkdownField::retranslate() {
    const QString note = Localization::text(u"md_editor.unsaved"_s);
    m_unsavedNote->setText(note);
    const QString description = m_unsaved ? note : QString();
    setAccessibleDescription(description);
    if (m_editor) {
        m_editor->textArea()->setAccessibleDescription(description);
    }
}

QColor DMarkdownField::borderColor() const {
    // Where the desktop gives no accent colour the focus still shows, in the default accent.
    if (m_focusInside && !m_readOnly) {
        return QColor::fromRgba(m_settings && m_settings->value().activeColor
                                    ? *m_settings->value().activeColor
                                    : Theme::defaultAccent);
    }
    return QColor::fromRgba(idleBorder);
}

MarkdownActions DMarkdownField::previewActions() {
    MarkdownActions actions;
    actions.onTapLink = [](const QString& href) {
        // Only web and mail addresses leave the program; the rest is shown, not opened.
        if (!opensLink(href)) {
            return;
        }
        UrlOpener::launchURL(QUrl(href));
    };
    actions.imageBuilder = [](const QString& src, const QString& alt) -> QWidget* {
        return new MdImageView(src, alt);
    };
    return actions;
}

void DMarkdownField::rebuild(bool focusEditor) {
    // Read before the old control is hidden: hiding a focused child moves the focus away, and the
    // focusChanged handler would clear the flag before it is used below.
    const bool hadFocus = m_focusInside;
    // The old control may be in the middle of its own signal (the editor's done button):
    // it goes once control is back in the event loop.
    for (QWidget* old : {static_cast<QWidget*>(m_preview), static_cast<QWidget*>(m_editor)}) {
        if (old) {
            old->hide();
            layout()->removeWidget(old);
            old->deleteLater();
        }
    }
    // Cleared at once although the deletion is delayed, so that heightForWidth() and the setters
    // do not touch a control on its way out.
    m_preview = nullptr;
    m_editor = nullptr;
    auto* column = static_cast<QVBoxLayout*>(layout());
    if (isPreview()) {
        MarkdownActions actions = previewActions();
        // The callback is kept by the preview; a guarded pointer turns null if the field is
        // destroyed, where a plain one would dangle.
        QPointer<DMarkdownField> self(this);
        actions.onCodeCopied = [self] {
            Notificator::success(self, Localization::text(u"info.code_copied.titte"_s),
                                 Localization::text(u"info.code_copied.description"_s));
        };
        // The text keeps the same distance from the frame on both sides.
        m_preview = new MdPreview(m_previewText.value_or(QString()),
                                  QMargins(previewPadding, 0, previewPadding, 0), actions, this);
        m_preview->setTextCursorShape(m_readOnly ? Qt::ArrowCursor : Qt::IBeamCursor);
        // Rendering can change the height of the content, so the geometry is asked for again each
        // time it finishes.
        connect(m_preview, &MdPreview::rendered, this, [this] {
            updateGeometry();
            Q_EMIT contentChanged();
        });
        column->insertWidget(0, m_preview);
        // An editable preview takes the focus itself, so that keyPressEvent() can open the editor;
        // a read-only one is skipped by the Tab key.
        setFocusPolicy(m_readOnly ? Qt::NoFocus : Qt::StrongFocus);
        setCursor(m_readOnly ? Qt::ArrowCursor : Qt::IBeamCursor);
        if (hadFocus && !m_readOnly) {
            setFocus(Qt::OtherFocusReason);
        }
    } else {
        m_editor = new MdEditor(
            m_text, QMargins(editorPadding, 0, editorPadding, 0),
            Localization::text(u"md_editor.init_text"_s),
            [this](const QString& text) { editorDone(text); }, editorTooltips(), this);
        m_editor->textArea()->setAccessibleName(m_fieldName);
        if (m_characterLimit > 0) {
            m_editor->setCharacterLimit(m_characterLimit);
        }
        m_editor->textArea()->setAccessibleDescription(
            m_unsaved ? Localization::text(u"md_editor.unsaved"_s) : QString());
        column->insertWidget(0, m_editor);
        // During an edit the text area is the focus target; the field must not be a second stop on
        // the way to it.
        setFocusPolicy(Qt::NoFocus);
        setFocusProxy(nullptr);
        unsetCursor();
        if (focusEditor || hadFocus) {
            m_editor->textArea()->setFocus(Qt::OtherFocusReason);
        }
    }
    updateGeometry();
    Q_EMIT contentChanged();
}

void DMarkdownField::openEditor() {
    if (!isPreview() || m_readOnly) {
        return;
    }
    // The preview text is dropped before the rebuild, which consults isPreview() to choose the
    // control; true asks it to put the cursor in the editor.
    m_previewText.reset();
    rebuild(true);
}

bool DMarkdownField::editorDone(const QString& text) {
    // The owner's callback may destroy this field, so no member is touched after it until the
    // pointer has been checked.
    const QPointer<DMarkdownField> self(this);
    bool stored = true;
    // An unchanged text is not sent to the owner. An absent text is not equal to an empty one
    // here, so an empty draft for it does go out; finishEdit() filters that case beforehand.
    if (!(m_text && *m_text == text) && m_onComplete) {
        // The flag first: the owner's new text, passed while it stores, must not close the
        // editor before the answer says whether the draft was kept.
        const bool wasUnsaved = m_unsaved;
        m_unsaved = true;
        stored = m_onComplete(text);
        if (!self) {
            return stored;
        }
        // Back to the real state, so that setUnsaved() below sees a true change: with the flag
        // left at true, setUnsaved(true) would return early and the note would never appear.
        m_unsaved = wasUnsaved;
    }
    if (!stored) {
        setUnsaved(true);
        return false;
    }
    setUnsaved(false);
    // Done always ends the edit, also when the owner kept its text (a change of white space
    // only, trimmed away) and so gave the field nothing new to show.
    if (!isPreview()) {
        // m_text may already be the owner's new version, taken by setProps() during the callback,
        // so the preview shows what the owner keeps and not the raw draft.
        m_previewText = m_text;
        rebuild(false);
    }
    return true;
}

int DMarkdownField::heightForWidth(int width) const {
    const QMargins margins = contentsMargins() + layout()->contentsMargins();
    // With only the layout's margins of 2, a width of 400 leaves 396 for the content, and a
    // content height of 100 makes a field 104 high.
    const int inner = width - margins.left() - margins.right();
    int content = 0;
    if (m_preview) {
        content = m_preview->contentHeightForWidth(inner);
    } else if (m_editor) {
        content = m_editor->sizeHint().height();
    }
    // isHidden() tells whether the note itself was hidden. isVisible() would also be false while
    // the field is not on screen yet, and the note's height would be missing from the first
    // layout.
    if (!m_unsavedNote->isHidden()) {
        content += m_unsavedNote->heightForWidth(inner);
    }
    return content + margins.top() + margins.bottom();
}

QSize DMarkdownField::sizeHint() const {
    // With no width yet, 400 serves as the width to measure the text for.
    const int width = this->width() > 0 ? this->width() : 400;
    return QSize(width, heightForWidth(width));
}

void DMarkdownField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill(Qt::gray);
    fill.setAlphaF(0.3);
    QPen pen(borderColor());
    pen.setWidthF(2);
    painter.setPen(pen);
    painter.setBrush(fill);
    // A pen 2 wide is centred on its path, so the path is moved in by 1 to keep the whole stroke
    // inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
}

void DMarkdownField::mouseReleaseEvent(QMouseEvent* event) {
    // Taps on the preview that no link, button or selection took arrive here.
    if (event->button() == Qt::LeftButton && isPreview() && !m_readOnly &&
        rect().contains(mapFromGlobal(event->globalPosition().toPoint()))) {
        Guard::run("Opening the description editor", [this] { openEditor(); });
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// The keyboard's counterpart of a tap on the preview. In the read-only state and during an edit
// the key goes on to the base class, which lets it travel to the parent.
void DMarkdownField::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (isPreview() && !m_readOnly &&
        (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space ||
         key == Qt::Key_F2)) {
        Guard::run("Opening the description editor", [this] { openEditor(); });
        return;
    }
    QWidget::keyPressEvent(event);
}
