#pragma once

#include <QComboBox>
#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

// A drop-down for a table cell: the chosen option's text and a rounded down-arrow, without a
// frame or an underline of its own (it sits in a DButton box), and an accent outline while it
// has the keyboard focus. Options carry their values as item data; only a choice of the user
// is announced (QComboBox::activated), never a change made by setOptions().
class DDropdown : public QComboBox {
    Q_OBJECT
public:
    using Option = std::pair<QString, QVariant>;

    static constexpr int arrowSize = 16;
    // Where it sits in its DButton box: after the box's leading padding, a little before its
    // trailing border.
    static constexpr int hostPadding = 15;
    static constexpr int trailingGap = 3;
    static constexpr int textInset = 3;
    static constexpr int height = 30;

    // textScale scales the text of the options (the labels of the editor's drop-downs are
    // 0.8 of the body text).
    explicit DDropdown(qreal textScale = 1.0, QWidget* parent = nullptr);

    // Replaces the options when they differ from the shown ones and selects the one whose
    // value is current.
    void setOptions(const QList<Option>& options, const QVariant& current);
    QList<Option> options() const;
    QVariant currentValue() const { return currentData(); }

    // The width of the drop-down inside a box of the given width.
    static int widthInBox(int boxWidth) { return boxWidth - hostPadding - trailingGap; }
    // The box width that shows every label whole in the font, at least minimum.
    static int boxWidthFor(const QStringList& labels, const QFont& font, int minimum);
    QFont scaledFont() const { return font(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
