/*
 * Turns lists of finger, gesture and direction combinations into schemes, builds the tree of
 * bindable combinations from them, and checks which leaves are used and which one is offered next.
 * The tree has three levels, fingers, then gesture, then direction, and a node counts as full once
 * nothing below it is free. The expected rows depend on a fixed order: fewer fingers first, then
 * tap, swipe and pinch, then the directions of that gesture.
 */
#include "models/scheme.h"
#include "models/scheme_tree.h"
#include "utils/helper.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

struct Combo {
    int fingers;
    Gesture gesture;
    GestureDirection direction;
};

// Keeps the order and any repeats of the given list, so a test can bind one combination twice. An
// empty list still gives a scheme with an empty gesture list rather than none.
Scheme schemeWith(const std::vector<Combo>& combos) {
    Scheme scheme;
    scheme.id = u"s"_s;
    scheme.gestures = std::make_shared<GesturePropList>();
    for (const Combo& combo : combos) {
        auto prop = std::make_shared<GestureProp>();
        prop->fingers = combo.fingers;
        prop->gesture = combo.gesture;
        prop->direction = combo.direction;
        prop->type = GestureType::built_in;
        scheme.gestures->push_back(prop);
    }
    return scheme;
}

// Yields seven entries per finger count: one for tap, four for swipe and two for pinch. The last
// entry for {3, 4, 5} is 5 pinch out, which the "all but the last" row removes.
std::vector<Combo> allCombos(const std::vector<int>& fingerCounts) {
    std::vector<Combo> combos;
    for (int fingers : fingerCounts) {
        for (Gesture gesture : EnumNames::values<Gesture>()) {
            for (GestureDirection direction : SchemeTree::allowedDirections(gesture)) {
                combos.push_back({fingers, gesture, direction});
            }
        }
    }
    return combos;
}

// Counts the direction leaves alone, so a finger or gesture node adds nothing by itself, whether
// full or not.
int freeLeaves(const SchemeTree& tree) {
    int count = 0;
    for (const auto& fingerNode : tree.nodes()) {
        for (const auto& gestureNode : fingerNode->nodes()) {
            for (const auto& leaf : gestureNode->nodes()) {
                count += leaf->fullFiled() ? 0 : 1;
            }
        }
    }
    return count;
}

} // namespace

// Lets the vector be a test data column and be read by QFETCH. It stands outside the unnamed
// namespace because the macro specialises a Qt template at global scope.
Q_DECLARE_METATYPE(std::vector<Combo>)

class TestSchemeTree : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shape() {
        const SchemeTree tree;
        QCOMPARE(tree.nodes().size(), size_t(3));
        // Three finger counts with seven leaves below each.
        QCOMPARE(freeLeaves(tree), 21);
        QCOMPARE(allCombos({3, 4, 5}).size(), size_t(21));
        QVERIFY(!tree.fullFiled());
    }

    void nextAvailable_data() {
        QTest::addColumn<std::vector<Combo>>("used");
        QTest::addColumn<QString>("next"); // empty: nothing free
        QTest::addColumn<int>("free");
        QTest::newRow("empty") << std::vector<Combo>{} << u"3 tap none"_s << 21;
        QTest::newRow("3 tap taken")
            << std::vector<Combo>{{3, Gesture::tap, GestureDirection::none}} << u"3 swipe up"_s
            << 20;
        QTest::newRow("all of 3 fingers") << allCombos({3}) << u"4 tap none"_s << 14;
        // Removing 5 pinch out from the 21 entries leaves that leaf as the one free place, so the
        // search has to get past the full nodes before it.
        QTest::newRow("all but the last") << [] {
            auto combos = allCombos({3, 4, 5});
            combos.pop_back();
            return combos;
        }() << u"5 pinch out"_s << 1;
        QTest::newRow("all") << allCombos({3, 4, 5}) << QString() << 0;
        // The second copy finds its leaf already used, so 20 leaves stay free and not 19.
        QTest::newRow("same combination twice")
            << std::vector<Combo>{{3, Gesture::tap, GestureDirection::none},
                                  {3, Gesture::tap, GestureDirection::none}}
            << u"3 swipe up"_s << 20;
        QTest::newRow("three swipes")
            << std::vector<Combo>{{3, Gesture::tap, GestureDirection::none},
                                  {3, Gesture::swipe, GestureDirection::up},
                                  {3, Gesture::swipe, GestureDirection::down},
                                  {3, Gesture::swipe, GestureDirection::left}}
            << u"3 swipe right"_s << 17;
        // 2 and 6 fingers lie outside the tree, swipe has no none leaf and pinch has no up leaf,
        // so the 21 leaves stay free.
        QTest::newRow("combinations that do not exist mark nothing")
            << std::vector<Combo>{{2, Gesture::tap, GestureDirection::none},
                                  {6, Gesture::swipe, GestureDirection::up},
                                  {3, Gesture::swipe, GestureDirection::none},
                                  {3, Gesture::pinch, GestureDirection::up}}
            << u"3 tap none"_s << 21;
    }

    void nextAvailable() {
        QFETCH(std::vector<Combo>, used);
        QFETCH(QString, next);
        QFETCH(int, free);
        const Scheme scheme = schemeWith(used);
        const SchemeTree tree = scheme.buildSchemeTree();
        QCOMPARE(freeLeaves(tree), free);
        const auto prop = SchemeTree::getNextAvailableGestureProp(tree);
        // The full flag and the search must agree: a full tree gives no binding, and a tree with a
        // free leaf gives one.
        QCOMPARE(tree.fullFiled(), next.isEmpty());
        if (next.isEmpty()) {
            QVERIFY(!prop);
            return;
        }
        QVERIFY(prop);
        QCOMPARE(QString::number(*prop->fingers) + u' ' + EnumNames::of(*prop->gesture) + u' ' +
                     EnumNames::of(*prop->direction),
                 next);
        QCOMPARE(prop->type, GestureType::built_in);
        QCOMPARE(prop->command, u"ShowWorkspace"_s);
        QVERIFY(!prop->remark);
        QVERIFY(!prop->editMode());
        QCOMPARE(prop->id().size(), 36);
    }

    void fullFingerCountIsNoLongerOffered() {
        const SchemeTree tree = schemeWith(allCombos({3})).buildSchemeTree();
        QVERIFY(tree.child(3)->fullFiled());
        QVERIFY(!tree.child(4)->fullFiled());
        // The cast relies on the direct children of the tree being finger nodes.
        QCOMPARE(static_cast<const SchemeTreeNode*>(tree.availableNode())->fingers, 4);
    }

    void swipeOffersOnlyTheFreeDirection() {
        const SchemeTree tree = schemeWith({{3, Gesture::swipe, GestureDirection::up},
                                            {3, Gesture::swipe, GestureDirection::down},
                                            {3, Gesture::swipe, GestureDirection::left}})
                                    .buildSchemeTree();
        const SchemeGestureNode* swipe = tree.child(3)->child(Gesture::swipe);
        QVERIFY(!swipe->fullFiled());
        std::vector<GestureDirection> offered;
        for (const auto& leaf : swipe->nodes()) {
            if (!leaf->fullFiled()) {
                offered.push_back(static_cast<const GestureDirectionNode*>(leaf.get())->direction);
            }
        }
        QCOMPARE(offered.size(), size_t(1));
        QCOMPARE(offered.front(), GestureDirection::right);
    }

    void textFormListsEveryFingerCount() {
        const QString text = schemeWith({{4, Gesture::pinch, GestureDirection::pinch_in}})
                                 .buildSchemeTree()
                                 .toString();
        // Two line breaks separate three lines, so there is none after the last finger count.
        QCOMPARE(text.count(u'\n'), 2);
        QVERIFY(text.contains(u"4: tap/none=free"_s));
        QVERIFY(text.contains(u"pinch/in=used"_s));
    }
};

QTEST_GUILESS_MAIN(TestSchemeTree)
#include "tst_scheme_tree.moc"
