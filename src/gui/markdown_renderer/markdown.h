#pragma once

#include "markdown_renderer/md_block.h"

#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>

class DButton;
class MdTextView;

// What a rendered description hands back to its owner.
struct MarkdownActions {
    std::function<void(const QString& href)> onTapLink;
    // Builds the control that shows a picture; null gives none.
    std::function<QWidget*(const QString& src, const QString& alt)> imageBuilder;
    std::function<void()> onCodeCopied;
};

// A widget laid out by its layout whose height depends on its width (rendered text). Its size
// hint is the layout's own, from the hints of its parts: QLayout's usual hint would lay every
// text inside out once more at the hint's width, which the widget never gets and which costs as
// much as the real layout. The real height comes from heightForWidth.
class MdColumn : public QWidget {
    Q_OBJECT
public:
    explicit MdColumn(QWidget* parent = nullptr)
        : QWidget(parent) {}

    QSize sizeHint() const override;
};

// A column of rendered blocks. Consecutive text blocks of one column share one MdTextView;
// code boxes, quotes and pictures are controls of their own between them. Every top-level
// block has 5 of space above and below.
class Markdown : public MdColumn {
    Q_OBJECT
public:
    static constexpr double blockSpace = 5;

    Markdown(const MdBlockList& blocks, MarkdownActions actions, QWidget* parent = nullptr);

    // The text cursor over text (links always show the hand).
    void setTextCursorShape(Qt::CursorShape shape);
};

// A code block: a rounded box with the code and a copy button over its top-right corner.
class MdCodeBlock : public MdColumn {
    Q_OBJECT
public:
    MdCodeBlock(const QString& code, QWidget* parent = nullptr);

    const QString& code() const { return m_code; }
    DButton* copyButton() const { return m_copy; }
    std::function<void()> onCodeCopied;
    void copy();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_code;
    DButton* m_copy;
};

// A quote: a grey bar 7 wide beside its blocks.
class MdQuote : public MdColumn {
    Q_OBJECT
public:
    static constexpr int barWidth = 7;
    static constexpr int barSpace = 12;
    static constexpr QRgb barColor = 0xFFBDBDBD;

    explicit MdQuote(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A thematic break: a line across the column, in the text's colour, faint.
class MdRule : public QWidget {
    Q_OBJECT
public:
    static constexpr int ruleHeight = 17;

    explicit MdRule(QColor color, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {0, ruleHeight}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

// A table: its text view as wide as the column, or as wide as its columns need when they
// cannot be narrower, then scrolled sideways. Its height follows the width it is given.
class MdTable : public QScrollArea {
    Q_OBJECT
public:
    explicit MdTable(const MdBlock& table, QWidget* parent = nullptr);

    MdTextView* view() const { return m_view; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MdTextView* m_view;
};
