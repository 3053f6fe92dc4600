/*
 * Builds the row once in the constructor; afterwards only the title's text changes.
 */
#include "widgets/panel_header.h"

#include <QHBoxLayout>
#include <QLabel>

PanelHeader::PanelHeader(const QString& titleObjectName, QWidget* leading, QWidget* trailing,
                         int spacing, QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(this)) {
    m_title->setObjectName(titleObjectName);
    m_title->setAlignment(Qt::AlignCenter);
    QFont bold = m_title->font();
    bold.setWeight(QFont::Bold);
    m_title->setFont(bold);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    if (leading) {
        row->addWidget(leading);
    }
    // Only the title stretches. With a single 30 px leading button and spacing 10, its centre sits
    // 20 px right of the header's.
    row->addWidget(m_title, 1);
    if (trailing) {
        row->addWidget(trailing);
    }
}

void PanelHeader::setTitle(const QString& text) {
    m_title->setText(text);
}
