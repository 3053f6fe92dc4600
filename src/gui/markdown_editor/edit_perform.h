#pragma once

#include <QString>
#include <functional>
#include <vector>

// The Markdown editor's undo history: the text after each change, at most 50 states. Undo and
// redo set the editor's text directly; they are not recorded themselves.
class EditPerform {
public:
    // One recorded state: the text and where the selection's base was.
    struct EditData {
        QString text;
        int position = 0;
        QString toString() const {
            return QStringLiteral("text:") + text + QStringLiteral(" position:") +
                   QString::number(position);
        }
        bool operator==(const EditData&) const = default;
    };

    // What undo and redo act on: the editor's text and cursor.
    struct Controller {
        std::function<QString()> text;
        std::function<int()> selectionBase;
        // Shows the text with the cursor (no selection) at the position.
        std::function<void(const QString& text, int position)> setValue;
    };

    static constexpr int _maxLength = 50;

    EditPerform(Controller controller, QString initText);

    // Records the current state of the controller (the argument is not used: the controller
    // is read). Nothing is recorded for an empty text or a text equal to the last state.
    void change(const QString& text = QString());
    void undo();
    void redo();

    const QString& initText() const { return _initText; }
    const std::vector<EditData>& undoList() const { return _undoList; }
    const std::vector<EditData>& redoList() const { return _redoList; }

private:
    Controller _controller;
    QString _initText;
    std::vector<EditData> _undoList;
    std::vector<EditData> _redoList;
};
