/*
 * Checks how a tree of finger count, gesture and direction is marked from the bindings of a
 * scheme, and what is then offered from it: the next free binding, the choices of an editing row,
 * the place of a pasted copy and a substitute for a wanted combination. Two builders feed the
 * tests: schemeWith takes enum values, schemeOf takes texts such as "3 swipe up" and sets ids. The
 * scheme then goes through buildSchemeTree, or straight to freeCombination. Expected values rest
 * on the order of the tree: tap, swipe, pinch, with up, down, left, right under swipe and in, out
 * under pinch.
 */
#include "models/scheme.h"
#include "models/scheme_tree.h"
#include "utils/helper.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// One place in the tree by enum value. The fields are filled by position, as in {3, Gesture::tap,
// GestureDirection::none}, so their order matters.
struct Combo {
    int fingers;
    Gesture gesture;
    GestureDirection direction;
};

// Nothing is checked or merged on the way, which lets a row pass in doubles or combinations the
// tree has no leaf for.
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

// Finger counts are the outer loop and directions the inner one, so one finger count gives 1 tap +
// 4 swipes + 2 pinches = 7 entries in a row. The data rows rely on that order: dropping the last
// entry of {3, 4, 5} frees exactly 5 pinch out.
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

// "4 swipe left" as a combination; the names are those of the JSON form.
GestureCombination combination(const QString& text) {
    // The text must have three parts, since f[1] and f[2] are read unchecked; a tap is therefore
    // written with its direction too, as in "3 tap none".
    const QStringList f = text.split(u' ');
    return {f[0].toInt(), EnumByName::getGestureByName(f[1]),
            EnumByName::getGestureDirectionByName(f[2])};
}

// The id takes the size of the list before the binding is added, so the first is b0 and the next
// b1. None of them can equal the "self" or "copied" used further down.
Scheme schemeOf(const QStringList& combinations) {
    Scheme scheme;
    scheme.gestures = std::make_shared<GesturePropList>();
    for (const QString& text : combinations) {
        auto binding = std::make_shared<GestureProp>();
        const GestureCombination c = combination(text);
        binding->setId(u"b%1"_s.arg(scheme.gestures->size()));
        binding->fingers = c.fingers;
        binding->gesture = c.gesture;
        binding->direction = c.direction;
        scheme.gestures->push_back(binding);
    }
    return scheme;
}

// The inverse of combination(), so that allCombos can fill the text columns: {3, tap, none}
// becomes "3 tap none".
QStringList combinationsOf(const std::vector<Combo>& combos) {
    QStringList texts;
    for (const Combo& combo : combos) {
        texts << QString::number(combo.fingers) + u' ' + EnumNames::of(combo.gesture) + u' ' +
                     EnumNames::of(combo.direction);
    }
    return texts;
}

// The names keep the order of the values, so comparing the lists also checks the order in which
// options are offered.
template <typename E>
QStringList namesOf(const QList<E>& values) {
    QStringList names;
    for (E value : values) {
        names << EnumNames::of(value);
    }
    return names;
}

// Walks the three levels itself and asks just the leaves, so the number does not depend on how the
// inner nodes work out fullFiled().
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

// Makes the vector known to the metatype system, through which the "used" column of nextAvailable
// is stored and fetched. The macro has to stand outside the namespace above.
Q_DECLARE_METATYPE(std::vector<Combo>)

class TestSchemeTree : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A tree made without a scheme has its leaves free: 3 finger counts with 7 leaves give 21.
    // allCombos must reach the same number, or rows meant to fill the tree would leave gaps.
    void shape() {
        const SchemeTree tree;
        QCOMPARE(tree.nodes().size(), size_t(3));
        QCOMPARE(freeLeaves(tree), 21);
        QCOMPARE(allCombos({3, 4, 5}).size(), size_t(21));
        QVERIFY(!tree.fullFiled());
    }

    // The expected combination is the first free leaf in tree order, and "free" is 21 less the
    // number of different leaves in use.
    void nextAvailable_data() {
        QTest::addColumn<std::vector<Combo>>("used");
        QTest::addColumn<QString>("next"); // empty: nothing free
        QTest::addColumn<int>("free");
        QTest::newRow("empty") << std::vector<Combo>{} << u"3 tap none"_s << 21;
        QTest::newRow("3 tap taken")
            << std::vector<Combo>{{3, Gesture::tap, GestureDirection::none}} << u"3 swipe up"_s
            << 20;
        // 7 of the 21 leaves are used up, which leaves 14 and moves the search on to the next
        // finger count.
        QTest::newRow("all of 3 fingers") << allCombos({3}) << u"4 tap none"_s << 14;
        QTest::newRow("all but the last") << [] {
            auto combos = allCombos({3, 4, 5});
            combos.pop_back();
            return combos;
        }() << u"5 pinch out"_s << 1;
        QTest::newRow("all") << allCombos({3, 4, 5}) << QString() << 0;
        // A leaf marked twice counts once: 20 stay free, not 19.
        QTest::newRow("same combination twice")
            << std::vector<Combo>{{3, Gesture::tap, GestureDirection::none},
                                  {3, Gesture::tap, GestureDirection::none}}
            << u"3 swipe up"_s << 20;
        // One tap and three swipes are gone, so 21 - 4 = 17 remain, and right is the first
        // direction left under swipe.
        QTest::newRow("three swipes")
            << std::vector<Combo>{{3, Gesture::tap, GestureDirection::none},
                                  {3, Gesture::swipe, GestureDirection::up},
                                  {3, Gesture::swipe, GestureDirection::down},
                                  {3, Gesture::swipe, GestureDirection::left}}
            << u"3 swipe right"_s << 17;
        // Two finger counts outside 3 to 5, a swipe without a direction and a pinch going up: none
        // of them has a leaf, so building the tree must pass over them without failing.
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
        // A full tree and a missing next binding must agree; the row that uses all 21 leaves is
        // the one with an empty "next".
        QCOMPARE(tree.fullFiled(), next.isEmpty());
        if (next.isEmpty()) {
            QVERIFY(!prop);
            return;
        }
        // A failed check returns from the test function, so the pointer is tested before the
        // optionals behind it are read.
        QVERIFY(prop);
        QCOMPARE(QString::number(*prop->fingers) + u' ' + EnumNames::of(*prop->gesture) + u' ' +
                     EnumNames::of(*prop->direction),
                 next);
        // The offered binding comes with defaults beside its combination: a type and a command,
        // but no remark, and it is not in edit mode.
        QCOMPARE(prop->type, GestureType::built_in);
        QCOMPARE(prop->command, u"ShowWorkspace"_s);
        QVERIFY(!prop->remark);
        QVERIFY(!prop->editMode());
        // 36 characters is a UUID written without braces: 32 hex digits and 4 hyphens.
        QCOMPARE(prop->id().size(), 36);
    }

    // Using up the 7 leaves below 3 fingers must make that node itself full, so that
    // availableNode() passes it over and lands on 4.
    void fullFingerCountIsNoLongerOffered() {
        const SchemeTree tree = schemeWith(allCombos({3})).buildSchemeTree();
        QVERIFY(tree.child(3)->fullFiled());
        QVERIFY(!tree.child(4)->fullFiled());
        // The cast is unchecked. It holds because the nodes directly under the root are those of
        // the finger counts.
        QCOMPARE(static_cast<const SchemeTreeNode*>(tree.availableNode())->fingers, 4);
    }

    // Reads the leaves themselves and not directionOptions(), which would add the direction of the
    // binding being edited.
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

    // The editing row offers what is free, and always the binding's own value.
    void options_data() {
        // The three lists narrow step by step: finger counts of the whole tree, gestures under the
        // current finger count, directions under the current gesture.
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fingers");
        QTest::addColumn<QStringList>("gestures");
        QTest::addColumn<QStringList>("directions");
        QTest::newRow("empty scheme") << QStringList{} << u"3 swipe up"_s << u"3 4 5"_s
                                      << QStringList{u"tap"_s, u"swipe"_s, u"pinch"_s}
                                      << QStringList{u"up"_s, u"down"_s, u"left"_s, u"right"_s};
        // Here the used list holds the edited binding itself. Its leaf is marked as used, yet "up"
        // must stay, or the row could not show its own value.
        QTest::newRow("the binding's own combination stays offered")
            << QStringList{u"3 swipe up"_s} << u"3 swipe up"_s << u"3 4 5"_s
            << QStringList{u"tap"_s, u"swipe"_s, u"pinch"_s}
            << QStringList{u"up"_s, u"down"_s, u"left"_s, u"right"_s};
        // "up" is there as the current value and "right" because it is free; both keep their tree
        // order.
        QTest::newRow("taken directions are not offered")
            << QStringList{u"3 swipe down"_s, u"3 swipe left"_s} << u"3 swipe up"_s << u"3 4 5"_s
            << QStringList{u"tap"_s, u"swipe"_s, u"pinch"_s} << QStringList{u"up"_s, u"right"_s};
        // Tap has a single leaf, so one binding fills it for 4 fingers, while the count 4 still
        // has six free leaves and stays in the list.
        QTest::newRow("a full gesture is not offered")
            << QStringList{u"4 tap none"_s} << u"4 swipe up"_s << u"3 4 5"_s
            << QStringList{u"swipe"_s, u"pinch"_s}
            << QStringList{u"up"_s, u"down"_s, u"left"_s, u"right"_s};
        // With the 7 leaves of 3 fingers used, 3, tap and none remain just because the binding
        // holds them; swipe and pinch drop out.
        QTest::newRow("a full finger count is offered only as the current one")
            << combinationsOf(allCombos({3})) << u"3 tap none"_s << u"3 4 5"_s
            << QStringList{u"tap"_s} << QStringList{u"none"_s};
        QTest::newRow("a full finger count elsewhere is left out")
            << combinationsOf(allCombos({4})) << u"3 pinch in"_s << u"3 5"_s
            << QStringList{u"tap"_s, u"swipe"_s, u"pinch"_s} << QStringList{u"in"_s, u"out"_s};
        // No node exists for 6, so it is put after the counts of the tree, and the other two lists
        // hold nothing but the current values.
        QTest::newRow("a finger count that does not exist")
            << QStringList{} << u"6 tap none"_s << u"3 4 5 6"_s << QStringList{u"tap"_s}
            << QStringList{u"none"_s};
    }

    void options() {
        QFETCH(QStringList, used);
        QFETCH(QString, current);
        QFETCH(QString, fingers);
        QFETCH(QStringList, gestures);
        QFETCH(QStringList, directions);
        const SchemeTree tree = schemeOf(used).buildSchemeTree();
        const GestureCombination c = combination(current);
        QStringList fingerTexts;
        for (int value : tree.fingerOptions(c.fingers)) {
            fingerTexts << QString::number(value);
        }
        QCOMPARE(fingerTexts.join(u' '), fingers);
        QCOMPARE(namesOf(tree.gestureOptions(c.fingers, c.gesture)), gestures);
        QCOMPARE(namesOf(tree.directionOptions(c.fingers, c.gesture, c.direction)), directions);
    }

    // gestureChosen tells what may give way. When false, a full gesture can be exchanged for
    // another one; when true, the gesture stays and just the direction can move.
    void freeCombinationRule_data() {
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<QString>("wanted");
        QTest::addColumn<bool>("gestureChosen");
        QTest::addColumn<QString>("expected");
        QTest::newRow("free") << QStringList{} << u"4 swipe left"_s << false << u"4 swipe left"_s;
        // Finger count and gesture are kept, and the first free direction under them replaces
        // left.
        QTest::newRow("taken, fingers changed")
            << QStringList{u"4 swipe left"_s} << u"4 swipe left"_s << false << u"4 swipe up"_s;
        // Tap has no second direction to move to, so the search goes on to the next gesture with
        // room at 5 fingers, which is swipe, and takes its first direction.
        QTest::newRow("whole gesture taken, fingers changed")
            << QStringList{u"5 tap none"_s} << u"5 tap none"_s << false << u"5 swipe up"_s;
        // The wanted combination comes back although it is taken, so a caller must not read the
        // result as proof that it is free.
        QTest::newRow("whole gesture taken, gesture chosen: nothing better")
            << QStringList{u"5 tap none"_s} << u"5 tap none"_s << true << u"5 tap none"_s;
        // A direction the gesture does not have is handled like a taken one: pinch knows in and
        // out, and in comes first.
        QTest::newRow("a direction the gesture lacks")
            << QStringList{} << u"3 pinch up"_s << true << u"3 pinch in"_s;
        QTest::newRow("a finger count that does not exist stays")
            << QStringList{} << u"6 tap none"_s << false << u"6 tap none"_s;
    }

    void freeCombinationRule() {
        QFETCH(QStringList, others);
        QFETCH(QString, wanted);
        QFETCH(bool, gestureChosen);
        QFETCH(QString, expected);
        Scheme scheme = schemeOf(others);
        // The binding being changed holds a combination of its own, which stays free for it.
        auto self = std::make_shared<GestureProp>();
        self->setId(u"self"_s);
        self->fingers = 3;
        self->gesture = Gesture::tap;
        self->direction = GestureDirection::none;
        scheme.gestures->push_back(self);
        QCOMPARE(SchemeTree::freeCombination(scheme, u"self"_s, combination(wanted), gestureChosen),
                 combination(expected));
    }

    void pastedCopy_data() {
        QTest::addColumn<QStringList>("used");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<QString>("expected"); // empty: nothing is pasted
        QTest::newRow("free: where it was")
            << QStringList{} << u"4 pinch out"_s << u"4 pinch out"_s;
        // The search starts at the beginning of the tree and not at the copied finger count, where
        // 4 tap none would be free. 3 tap none is in use as well, so 3 swipe up is next.
        QTest::newRow("taken: the first free combination")
            << QStringList{u"3 tap none"_s, u"4 pinch out"_s} << u"4 pinch out"_s
            << u"3 swipe up"_s;
        QTest::newRow("a combination that does not exist: the first free one")
            << QStringList{} << u"6 tap none"_s << u"3 tap none"_s;
        QTest::newRow("full") << combinationsOf(allCombos({3, 4, 5})) << u"3 tap none"_s
                              << QString();
    }

    void pastedCopy() {
        QFETCH(QStringList, used);
        QFETCH(QString, copied);
        QFETCH(QString, expected);
        GestureProp copy = GestureProp::empty();
        const GestureCombination c = combination(copied);
        copy.setId(u"copied"_s);
        copy.fingers = c.fingers;
        copy.gesture = c.gesture;
        copy.direction = c.direction;
        // Type, command and remark differ from what nextAvailable expects of a fresh binding, so a
        // paste that fell back on those defaults would be noticed.
        copy.type = GestureType::commandline;
        copy.command = u"xdotool key super"_s;
        copy.remark = u"note"_s;
        const GesturePropPtr pasted = schemeOf(used).buildSchemeTree().pastedGestureProp(copy);
        if (expected.isEmpty()) {
            QVERIFY(!pasted);
            return;
        }
        QVERIFY(pasted);
        const GestureCombination at = combination(expected);
        QCOMPARE(pasted->fingers, at.fingers);
        QCOMPARE(pasted->gesture, at.gesture);
        QCOMPARE(pasted->direction, at.direction);
        QCOMPARE(pasted->type, std::optional(GestureType::commandline));
        QCOMPARE(pasted->command, std::optional<QString>(u"xdotool key super"_s));
        QCOMPARE(pasted->remark, std::optional<QString>(u"note"_s));
        // The copy is a new binding: the paste gives it an id of its own.
        QVERIFY(!pasted->hasId());
    }

    // Two line breaks part the three finger counts, with none after the last. A leaf reads as
    // gesture/direction=state.
    void textFormListsEveryFingerCount() {
        const QString text = schemeWith({{4, Gesture::pinch, GestureDirection::pinch_in}})
                                 .buildSchemeTree()
                                 .toString();
        QCOMPARE(text.count(u'\n'), 2);
        QVERIFY(text.contains(u"4: tap/none=free"_s));
        QVERIFY(text.contains(u"pinch/in=used"_s));
    }
};

// Runs on a core application, so no display is needed. The moc file is included below because the
// Q_OBJECT class stands in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSchemeTree)
#include "tst_scheme_tree.moc"
