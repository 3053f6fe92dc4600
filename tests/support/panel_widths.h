#pragma once

#include <QTest>

// Which side panels each window width opens, at and around the two thresholds: the columns
// "width", "left" (local manager) and "right" (market or account).
inline void addPanelWidthRows() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("left");
    QTest::addColumn<bool>("right");
    QTest::newRow("1600") << 1600 << true << true;
    QTest::newRow("1500") << 1500 << true << true;
    QTest::newRow("1461") << 1461 << true << true;
    QTest::newRow("1460") << 1460 << true << false;
    QTest::newRow("1200") << 1200 << true << false;
    QTest::newRow("1060") << 1060 << true << false;
    QTest::newRow("1059") << 1059 << false << false;
    QTest::newRow("1000") << 1000 << false << false;
    QTest::newRow("800") << 800 << false << false;
}
