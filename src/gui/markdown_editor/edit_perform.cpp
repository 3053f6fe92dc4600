/*
 * Keeps undo and redo as two stacks. Undo moves the last recorded state to the redo stack and
 * shows the one beneath it, or the initial text when none is left. The controller's setValue must
 * not lead back into change, which would clear the redo stack.
 */
#include "markdown_editor/edit_perform.h"

EditPerform::EditPerform(Controller controller, QString initText)
    : _controller(std::move(controller))
    , _initText(std::move(initText)) {}

void EditPerform::change(const QString&) {
    const QString text = _controller.text();
    if (text.isEmpty()) {
        return;
    }
    if (!_undoList.empty() && _undoList.back().text == text) {
        return;
    }
    // The oldest state makes room, so the 51st drops the first.
    if (int(_undoList.size()) >= _maxLength) {
        _undoList.erase(_undoList.begin());
    }
    _undoList.push_back(EditData{text, _controller.selectionBase()});
    _redoList.clear();
}

void EditPerform::undo() {
    if (_undoList.empty()) {
        return;
    }
    _redoList.push_back(std::move(_undoList.back()));
    _undoList.pop_back();
    if (!_undoList.empty()) {
        _controller.setValue(_undoList.back().text, _undoList.back().position);
    } else {
        _controller.setValue(_initText, int(_initText.size()));
    }
}

void EditPerform::redo() {
    if (_redoList.empty()) {
        return;
    }
    EditData data = std::move(_redoList.back());
    _redoList.pop_back();
    _controller.setValue(data.text, data.position);
    _undoList.push_back(std::move(data));
}
