#pragma once

#include <QString>
#include <functional>

class QMenu;
class QWidget;
class QLineEdit;
class QTextEdit;

// Context menus of the text controls with their captions from the text table (Qt's own menus
// would bring Qt's translations instead).
class TextContextMenu {
public:
    struct Actions {
        std::function<void()> cut;
        std::function<void()> copy;
        std::function<void()> paste;
        std::function<void()> selectAll;
        bool canCut = false;
        bool canCopy = false;
        bool canPaste = false;
    };

    // A menu with an entry for every action given; absent actions have no entry. The caller
    // owns the menu (it deletes itself once closed when shown with popup()).
    static QMenu* create(QWidget* parent, const Actions& actions);
    // Cut, copy, paste and select all of a line or text editor.
    static QMenu* forLineEdit(QLineEdit* edit);
    static QMenu* forTextEdit(QTextEdit* edit);
};
