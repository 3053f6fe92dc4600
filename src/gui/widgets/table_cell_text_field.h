#pragma once

#include <QLineEdit>
#include <functional>
#include <optional>

// A one-line text field inside a table cell (a command line, a remark). It keeps its own text
// once made and hands it over, untrimmed, every time it loses the keyboard focus, changed or
// not. Keys typed into it stay in it: the window's shortcuts never see them (Backspace deletes
// as usual), and Enter, Return and Escape ask the owner to finish editing instead of reaching
// the window; Escape first puts back the text the field started with, so that it cancels what
// was typed here. Tab moves on to the next control. Its context menu offers cut, copy, paste
// and select all. With a character limit, what is typed or pasted beyond it is cut; a longer text
// the field started with stays whole until the user shortens it.
class TableCellTextField : public QLineEdit {
    Q_OBJECT
public:
    using OnComplete = std::function<void(const QString&)>;

    static constexpr qreal boxHeight = 41.28;
    static constexpr int textIndent = 15;
    static constexpr int defaultWidth = 250;
    static constexpr QRgb idleBorder = 0xFF565656;

    TableCellTextField(const std::optional<QString>& text, const QString& hint,
                       OnComplete onComplete, int width = defaultWidth, QWidget* parent = nullptr);

    // Replaces what receives the text (nothing, for an owner that is going away).
    void setOnComplete(OnComplete onComplete) { m_onComplete = std::move(onComplete); }
    void setCharacterLimit(int limit);
    QColor borderColor() const;
    QSize sizeHint() const override { return size(); }

Q_SIGNALS:
    void finishRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    OnComplete m_onComplete;
    QString m_startText;
    int m_limit = 0;
    int m_keptCharacters = 0;
};
