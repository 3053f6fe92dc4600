#pragma once

#include "markdown_editor/md_editor.h"
#include "markdown_renderer/md_preview.h"
#include "models/settings.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class SettingsProvider;

// The description field: the rendered Markdown (preview), which turns into the Markdown editor
// when an editable field is tapped (or Enter, Space or F2 is pressed on it); the editor's done
// action hands a changed text to the owner, an unchanged one just returns to the preview.
//
// In the preview links open in the browser (http, https and mailto only), pictures load from
// the web and copying a code block shows a toast.
//
// A draft the owner could not store stays open in the editor, marked unsaved (a line under the
// text and the text area's accessible description), until it is stored or discarded.
class DMarkdownField : public QWidget {
    Q_OBJECT
public:
    // Answers whether the owner stored the text; false keeps it open as an unsaved draft.
    using OnComplete = std::function<bool(const QString&)>;

    static constexpr int previewPadding = 15;
    static constexpr int editorPadding = 5;
    static constexpr QRgb idleBorder = 0xFF565656;

    DMarkdownField(bool readOnly, const std::optional<QString>& text, OnComplete onComplete,
                   const SettingsProvider* settings = nullptr, QWidget* parent = nullptr);

    // The owner's new values; a changed text returns the field to its preview.
    void setProps(bool readOnly, const std::optional<QString>& text);
    // The field now shows another subject's text: an open editor is put away unsaved (its
    // draft belongs to the old subject, which finishEdit() is for) and the preview starts
    // fresh, even when both texts are equal.
    void reset(bool readOnly, const std::optional<QString>& text);
    // Ends an open edit as the editor's done action does when its text differs from the
    // owner's: the text goes to the owner, and the field returns to its preview. Nothing
    // happens while the preview shows or when nothing was changed. False when the owner could
    // not store the draft: it stays open, marked unsaved.
    bool finishEdit();
    // A draft the owner could not store is open.
    bool hasUnsavedDraft() const { return m_unsaved && m_editor; }
    // Drops an open draft: the field shows the owner's text in its preview again.
    void discardDraft();
    void setOnComplete(OnComplete onComplete) { m_onComplete = std::move(onComplete); }
    // The most characters the editor takes (MdEditor::setCharacterLimit), now and whenever the
    // editor is made again.
    void setCharacterLimit(int limit);

    // The field's name for screen readers: the field's own and its editor's text area's, now
    // and whenever the editor is made again.
    void setFieldName(const QString& name);

    bool isReadOnly() const { return m_readOnly; }
    bool isPreview() const { return m_previewText.has_value() || m_readOnly; }
    MdPreview* preview() const { return m_preview; }
    MdEditor* editor() const { return m_editor; }
    // The line saying that the open draft is not saved (hidden while it is not).
    QLabel* unsavedNote() const { return m_unsavedNote; }
    QColor borderColor() const;
    // Whether an address is opened when its link is tapped.
    static bool opensLink(const QString& href);
    // What a rendered description does: links through the URL opener (web and mail addresses
    // only), pictures loaded with the bounded cached loader; nothing on copying code.
    static MarkdownActions previewActions();

    // As the size policy says: an owner that settles the height itself turns it off, so that
    // its layout may make the field smaller than its content.
    bool hasHeightForWidth() const override { return sizePolicy().hasHeightForWidth(); }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

Q_SIGNALS:
    // The field switched between preview and editor, or its preview was rendered anew.
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Shows the preview or the editor; focusEditor gives a new editor the keyboard focus.
    void rebuild(bool focusEditor);
    void openEditor();
    // Whether the owner took the text (an unchanged text needs no owner).
    bool editorDone(const QString& text);
    void setUnsaved(bool unsaved);
    void retranslate();

    bool m_readOnly;
    std::optional<QString> m_text;
    std::optional<QString> m_previewText;
    OnComplete m_onComplete;
    const SettingsProvider* m_settings;
    QPointer<MdPreview> m_preview;
    QPointer<MdEditor> m_editor;
    bool m_focusInside = false;
    bool m_unsaved = false;
    int m_characterLimit = 0;
    QLabel* m_unsavedNote = nullptr;
    QString m_fieldName;
};
