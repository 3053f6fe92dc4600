/*
 * Builds popup menus for text controls from a set of callbacks and enabled flags. The two editor
 * variants read the control's state, fill an Actions and hand it to create, which turns each given
 * callback into an entry. The flags are a snapshot, so a menu has to be built anew each time it is
 * opened.
 */
#include "markdown_editor/text_context_menu.h"

#include "utils/guard.h"
#include "utils/localization.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTextEdit>

using namespace Qt::StringLiterals;

namespace {

// An empty action adds nothing, which is how a read-only editor loses Cut and Paste; enabled false
// keeps the entry but greys it out.
void addEntry(QMenu* menu, const QString& key, const QKeySequence& shortcut, bool enabled,
              const std::function<void()>& action) {
    if (!action) {
        return;
    }
    QAction* entry = menu->addAction(Localization::text(key));
    entry->setShortcut(shortcut);
    entry->setEnabled(enabled);
    // The lambda holds its own copy of action, since the caller's Actions is gone by the time an
    // entry is clicked.
    QObject::connect(entry, &QAction::triggered, menu,
                     [action] { Guard::run("Context menu action", action); });
}

bool clipboardHasText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText();
}

} // namespace

QMenu* TextContextMenu::create(QWidget* parent, const Actions& actions) {
    auto* menu = new QMenu(parent);
    menu->setObjectName(u"textContextMenu"_s);
    addEntry(menu, u"text_menu.cut"_s, QKeySequence::Cut, actions.canCut, actions.cut);
    addEntry(menu, u"text_menu.copy"_s, QKeySequence::Copy, actions.canCopy, actions.copy);
    addEntry(menu, u"text_menu.paste"_s, QKeySequence::Paste, actions.canPaste, actions.paste);
    if (actions.selectAll) {
        // With select all as the only action the menu is still empty here and gets no separator.
        if (!menu->isEmpty()) {
            menu->addSeparator();
        }
        addEntry(menu, u"text_menu.select_all"_s, QKeySequence::SelectAll, true, actions.selectAll);
    }
    return menu;
}

QMenu* TextContextMenu::forLineEdit(QLineEdit* edit) {
    const bool editable = !edit->isReadOnly();
    Actions actions;
    actions.copy = [edit] { edit->copy(); };
    actions.canCopy = edit->hasSelectedText();
    if (editable) {
        actions.cut = [edit] { edit->cut(); };
        actions.canCut = edit->hasSelectedText();
        actions.paste = [edit] { edit->paste(); };
        actions.canPaste = clipboardHasText();
    }
    actions.selectAll = [edit] { edit->selectAll(); };
    return create(edit, actions);
}

QMenu* TextContextMenu::forTextEdit(QTextEdit* edit) {
    const bool editable = !edit->isReadOnly();
    // One reading of the selection serves both Copy and Cut.
    const bool selected = edit->textCursor().hasSelection();
    Actions actions;
    actions.copy = [edit] { edit->copy(); };
    actions.canCopy = selected;
    if (editable) {
        actions.cut = [edit] { edit->cut(); };
        actions.canCut = selected;
        actions.paste = [edit] { edit->paste(); };
        actions.canPaste = clipboardHasText();
    }
    actions.selectAll = [edit] { edit->selectAll(); };
    return create(edit, actions);
}
