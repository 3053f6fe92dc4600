#pragma once

#include "markdown_editor/edit_perform.h"

#include <QHash>
#include <QMargins>
#include <QString>
#include <QTextEdit>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CharacterCounter;
class QHBoxLayout;
class QScrollArea;
class QSettings;

// The editor's toolbar actions. Their text form, "ActionType." and the name, keys the usage
// counts in the preference store.
enum class ActionType {
    done,
    undo,
    redo,
    image,
    link,
    fontBold,
    fontItalic,
    fontStrikethrough,
    textQuote,
    list,
    h1,
    h2,
    h3,
    h4,
    h5
};

// One row of the editor's fixed action table.
struct ImageAttributes {
    ActionType type;
    // Shown when the owner gives no tooltip.
    QString builtInTooltip;
    // A glyph of the embedded Material Icons font.
    QString icon;
    // Inserted at the cursor; none for done, undo and redo.
    QString insertText;
    int cursorBack = 0;

    static const std::vector<ImageAttributes>& all();
    static const ImageAttributes& of(ActionType type);
    // "image", "fontBold", ...
    static QString name(ActionType type);
    // "ActionType.image", ...
    static QString textForm(ActionType type);
};

// The editor's text area: plain text only, growing with its content. Ctrl+Z and Ctrl+Shift+Z
// (or Ctrl+Y) go to the editor's own history.
class MdTextArea : public QTextEdit {
    Q_OBJECT
public:
    explicit MdTextArea(QWidget* parent = nullptr);

    // False until the user has put a cursor into the text (by focusing or clicking it): text
    // set by the program has no cursor position.
    bool hasCursor() const { return m_hasCursor; }
    void setHasCursor(bool hasCursor) { m_hasCursor = hasCursor; }
    // At least minimumLines lines high, else as high as the text.
    void fitToContent();

    std::function<void()> onUndo;
    std::function<void()> onRedo;

    static constexpr int minimumLines = 7;
    static constexpr int fontSize = 17;
    static constexpr double lineHeight = 1.3;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_hasCursor = false;
};

// The Markdown editor: the text area and, along its bottom, a toolbar of done, undo, redo and
// the twelve formatting actions ordered by how often they were used.
class MdEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int toolbarHeight = 40;
    static constexpr QRgb darkToolbar = 0xDD000000;
    static constexpr QRgb lightToolbar = 0xFFF0F0F0;

    MdEditor(const std::optional<QString>& initText, const QMargins& padding,
             const QString& hintText, std::function<void(const QString&)> onComplete,
             QHash<ActionType, QString> actionTooltips = {}, QWidget* parent = nullptr);

    QString getText() const;
    MdTextArea* textArea() const { return m_textArea; }
    EditPerform& history() { return *m_history; }
    // The button of an action; null while it is not on the toolbar.
    QToolButton* actionButton(ActionType type) const;
    // The toolbar's actions in their order.
    std::vector<ActionType> toolbarActions() const;
    bool preferencesLoaded() const { return m_store != nullptr; }
    // The most characters (code points) the user can give the text: what is typed, pasted or
    // inserted beyond it is cut off or refused, and a counter on the toolbar shows the count
    // from near the limit on. A longer text the program sets stays; it can shrink, not grow.
    void setCharacterLimit(int limit);
    CharacterCounter* characterCounter() const { return m_counter; }

    // The twelve formatting actions, most used first; equal counts keep the fixed order.
    std::vector<ActionType> _getSortActionWidgets() const;
    static std::vector<ActionType> sortActions(const QSettings* store);
    // Inserts markup at the selection's base and records it.
    void _disposeText(ActionType type, const QString& text, int cursorBack);
    void _disposeAction(ActionType type);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _initSharedPreferences();
    void buildToolbar();
    void setValue(const QString& text, int position);
    void applyLineHeight();
    // False when the last change went beyond the limit and was cut (a change of its own).
    bool keepWithinLimit();

    std::function<void(const QString&)> m_onComplete;
    QHash<ActionType, QString> m_tooltips;
    MdTextArea* m_textArea;
    QScrollArea* m_scroll;
    QWidget* m_toolbar;
    QHBoxLayout* m_toolbarRow;
    std::vector<std::pair<ActionType, QToolButton*>> m_buttons;
    std::unique_ptr<EditPerform> m_history;
    QSettings* m_store = nullptr;
    bool m_applying = false;
    int m_limit = 0;
    int m_keptCharacters = 0;
    // Where the last change of the text put its new characters.
    qsizetype m_changeStart = 0;
    qsizetype m_changeEnd = 0;
    CharacterCounter* m_counter = nullptr;
};
