/*
 * Draws the frame and applies the view settings that the lists share.
 */
#include "widgets/row_list.h"

#include "themes/theme.h"

#include <QListView>
#include <QPainter>

void FramedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Theme::current().divider, 0.3));
    painter.setBrush(Qt::NoBrush);
    // The half-pixel inset keeps the line inside the widget: a 100 by 40 box is outlined from 0.5
    // to 99.5 and 0.5 to 39.5.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
}

void RowList::setUp(QListView* list) {
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setFrameShape(QFrame::NoFrame);
    // The view measures one row and reuses its size, so a delegate must not vary heights.
    list->setUniformItemSizes(true);
    list->setMouseTracking(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->viewport()->setAutoFillBackground(false);
    list->viewport()->setCursor(Qt::PointingHandCursor);
}
