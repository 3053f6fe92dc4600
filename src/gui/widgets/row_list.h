#pragma once

#include <QWidget>

class QListView;

// A box framed by a hairline in the theme's divider colour with rounded corners: the frame of
// the scheme lists and of the market's description.
class FramedBox : public QWidget {
public:
    explicit FramedBox(qreal radius, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_radius(radius) {}

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
};

// The scheme lists' common look and feel: one selected row, no editing, no frame, rows of one
// height painted by the list's delegate on a transparent viewport, vertical scrolling by pixel,
// the pointer tracked for the hovered row and shown as the click cursor.
class RowList {
public:
    static void setUp(QListView* list);
};
