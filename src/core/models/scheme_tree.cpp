/*
 * Models the combinations as a tree of fixed shape: the constructors create every node, and only
 * the available flag of the leaves changes afterwards. build() clears that flag for the
 * combinations a scheme uses, and fullness is worked out from the leaves upwards on each call, so
 * nothing cached can go stale. The option lists, the search for a free place and pasting all read
 * such a tree; none of them marks what it hands out, so a new tree must be built once a binding
 * has been added or moved.
 */
#include "models/scheme_tree.h"

#include "utils/uuid.h"

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

bool TreeNode::fullFiled() const {
    // With no children this is true, which is why the leaf class overrides it; a leaf relying on
    // this version would always count as full.
    return std::all_of(m_nodes.begin(), m_nodes.end(),
                       [](const std::unique_ptr<TreeNode>& node) { return node->fullFiled(); });
}

const TreeNode* TreeNode::availableNode() const {
    for (const std::unique_ptr<TreeNode>& node : m_nodes) {
        if (!node->fullFiled()) {
            return node.get();
        }
    }
    return nullptr;
}

SchemeGestureNode::SchemeGestureNode(Gesture value)
    : gesture(value) {
    // The leaves are created in the order of allowedDirections(), and that order decides which
    // direction availableNode() offers first.
    for (GestureDirection direction : SchemeTree::allowedDirections(value)) {
        m_nodes.push_back(std::make_unique<GestureDirectionNode>(direction));
    }
}

GestureDirectionNode* SchemeGestureNode::leaf(GestureDirection direction) const {
    for (const std::unique_ptr<TreeNode>& node : m_nodes) {
        // The cast is unchecked. It holds because this class's constructor puts nothing but
        // direction nodes into m_nodes; the same rule backs the casts at the other levels.
        auto* leafNode = static_cast<GestureDirectionNode*>(node.get());
        if (leafNode->direction == direction) {
            return leafNode;
        }
    }
    return nullptr;
}

SchemeTreeNode::SchemeTreeNode(int count)
    : fingers(count) {
    for (Gesture value : EnumNames::values<Gesture>()) {
        m_nodes.push_back(std::make_unique<SchemeGestureNode>(value));
    }
}

SchemeGestureNode* SchemeTreeNode::child(Gesture gesture) const {
    for (const std::unique_ptr<TreeNode>& node : m_nodes) {
        auto* gestureNode = static_cast<SchemeGestureNode*>(node.get());
        if (gestureNode->gesture == gesture) {
            return gestureNode;
        }
    }
    return nullptr;
}

SchemeTree::SchemeTree() {
    for (int fingers : fingerCounts()) {
        m_nodes.push_back(std::make_unique<SchemeTreeNode>(fingers));
    }
}

const std::vector<int>& SchemeTree::fingerCounts() {
    // This list shapes the whole tree, since the constructor makes one branch per entry. A count
    // outside it has no node, so child(6) is null and a six-finger binding occupies nothing.
    static const std::vector<int> counts{3, 4, 5};
    return counts;
}

const std::vector<GestureDirection>& SchemeTree::allowedDirections(Gesture gesture) {
    // The lists are static, so the returned references stay valid for the life of the program. A
    // tap has the single direction none, which gives it a leaf like the other gestures and spares
    // the callers a special case.
    static const std::vector<GestureDirection> tap{GestureDirection::none};
    static const std::vector<GestureDirection> swipe{GestureDirection::up, GestureDirection::down,
                                                     GestureDirection::left,
                                                     GestureDirection::right};
    static const std::vector<GestureDirection> pinch{GestureDirection::pinch_in,
                                                     GestureDirection::pinch_out};
    // There is no default branch, so compilers can warn when a gesture is added to the enumeration
    // without its directions.
    switch (gesture) {
    case Gesture::tap:
        return tap;
    case Gesture::swipe:
        return swipe;
    case Gesture::pinch:
        return pinch;
    }
    Q_UNREACHABLE();
    return tap;
}

SchemeTreeNode* SchemeTree::child(int fingers) const {
    for (const std::unique_ptr<TreeNode>& node : m_nodes) {
        auto* fingerNode = static_cast<SchemeTreeNode*>(node.get());
        if (fingerNode->fingers == fingers) {
            return fingerNode;
        }
    }
    return nullptr;
}

// Each level is looked up only if the one above exists, so a missing field, an unknown finger
// count or a mismatch such as tap with up all end in null. The method is const but returns a
// mutable leaf, which build() uses to mark it.
GestureDirectionNode* SchemeTree::leaf(std::optional<int> fingers, std::optional<Gesture> gesture,
                                       std::optional<GestureDirection> direction) const {
    if (!fingers || !gesture || !direction) {
        return nullptr;
    }
    const SchemeTreeNode* fingerNode = child(*fingers);
    const SchemeGestureNode* gestureNode = fingerNode ? fingerNode->child(*gesture) : nullptr;
    return gestureNode ? gestureNode->leaf(*direction) : nullptr;
}

SchemeTree SchemeTree::build(const Scheme& scheme) {
    SchemeTree tree;
    if (scheme.gestures) {
        for (const GesturePropPtr& prop : *scheme.gestures) {
            if (GestureDirectionNode* node =
                    tree.leaf(prop->fingers, prop->gesture, prop->direction)) {
                // Two bindings on one combination clear the same flag twice, which changes
                // nothing.
                node->available = false;
            }
        }
    }
    return tree;
}

QString SchemeTree::toString() const {
    QStringList lines;
    for (const std::unique_ptr<TreeNode>& node : m_nodes) {
        const auto* fingerNode = static_cast<const SchemeTreeNode*>(node.get());
        QStringList parts;
        for (const std::unique_ptr<TreeNode>& gestureNode : fingerNode->nodes()) {
            const auto* g = static_cast<const SchemeGestureNode*>(gestureNode.get());
            for (const std::unique_ptr<TreeNode>& leafNode : g->nodes()) {
                const auto* l = static_cast<const GestureDirectionNode*>(leafNode.get());
                // An entry reads gesture/direction=free or gesture/direction=used, so a line for
                // three fingers starts with "3: " and lists the entries separated by spaces.
                parts << EnumNames::of(g->gesture) + u'/' + EnumNames::of(l->direction) + u'=' +
                             (l->available ? u"free"_s : u"used"_s);
            }
        }
        lines << QString::number(fingerNode->fingers) + u": "_s + parts.join(u' ');
    }
    return lines.join(u'\n');
}

std::shared_ptr<GestureProp> SchemeTree::getNextAvailableGestureProp(const SchemeTree& tree) {
    auto prop = std::make_shared<GestureProp>();
    prop->setId(Uuid::v1());
    prop->type = GestureType::built_in;
    prop->command = u"ShowWorkspace"_s;
    const auto* fingerNode = static_cast<const SchemeTreeNode*>(tree.availableNode());
    // One check is enough for all three levels: a finger node that is not full has a gesture that
    // is not full, which in turn has a free leaf. The two lookups below therefore cannot return
    // null.
    if (!fingerNode) {
        return nullptr;
    }
    const auto* gestureNode = static_cast<const SchemeGestureNode*>(fingerNode->availableNode());
    const auto* leafNode = static_cast<const GestureDirectionNode*>(gestureNode->availableNode());
    prop->fingers = fingerNode->fingers;
    prop->gesture = gestureNode->gesture;
    prop->direction = leafNode->direction;
    return prop;
}

namespace {

// Adds the current value when the free ones lack it, keeping the order of the enumeration.
template <typename T>
QList<T> withCurrent(QList<T> values, const std::optional<T>& current) {
    // The binding's own combination is marked as taken in a tree of the stored scheme, so its
    // current value may be absent from the free ones and has to be added for an editor to show it.
    // Free values 3 and 5 with current 4 become 3, 4, 5. A current value that no node has, such as
    // 7, is added as well.
    if (current && !values.contains(*current)) {
        values.append(*current);
        std::sort(values.begin(), values.end(),
                  [](const T& a, const T& b) { return static_cast<int>(a) < static_cast<int>(b); });
    }
    return values;
}

// The preferred direction when it is free, else the gesture's first free one.
std::optional<GestureDirection> firstFreeDirection(const SchemeGestureNode* node,
                                                   std::optional<GestureDirection> preferred) {
    if (preferred) {
        // The leaf is null when the gesture does not allow the preferred direction, for example up
        // kept from a swipe after a change to tap; the search then goes on to the first free one.
        if (const GestureDirectionNode* leaf = node->leaf(*preferred); leaf && leaf->available) {
            return preferred;
        }
    }
    const auto* leaf = static_cast<const GestureDirectionNode*>(node->availableNode());
    return leaf ? std::optional(leaf->direction) : std::nullopt;
}

} // namespace

QList<int> SchemeTree::fingerOptions(std::optional<int> current) const {
    QList<int> values;
    for (int fingers : fingerCounts()) {
        // No null check is needed, because the constructor made a child for every entry of
        // fingerCounts().
        if (!child(fingers)->fullFiled()) {
            values.append(fingers);
        }
    }
    return withCurrent(values, current);
}

QList<Gesture> SchemeTree::gestureOptions(std::optional<int> fingers,
                                          std::optional<Gesture> current) const {
    QList<Gesture> values;
    // Without a known finger count no gesture can be called free, so the result holds the current
    // value alone, or nothing.
    if (const SchemeTreeNode* node = fingers ? child(*fingers) : nullptr) {
        for (Gesture gesture : EnumNames::values<Gesture>()) {
            if (!node->child(gesture)->fullFiled()) {
                values.append(gesture);
            }
        }
    }
    return withCurrent(values, current);
}

QList<GestureDirection>
SchemeTree::directionOptions(std::optional<int> fingers, std::optional<Gesture> gesture,
                             std::optional<GestureDirection> current) const {
    QList<GestureDirection> values;
    const SchemeTreeNode* fingerNode = fingers ? child(*fingers) : nullptr;
    if (const SchemeGestureNode* node =
            fingerNode && gesture ? fingerNode->child(*gesture) : nullptr) {
        for (GestureDirection direction : allowedDirections(*gesture)) {
            // The leaf exists for each of these directions, since the gesture node was built from
            // the same list.
            if (node->leaf(direction)->available) {
                values.append(direction);
            }
        }
    }
    return withCurrent(values, current);
}

GestureCombination SchemeTree::freeCombination(const Scheme& scheme, const QString& bindingId,
                                               const GestureCombination& wanted,
                                               bool gestureChosen) {
    // Free means: held by no binding but this one.
    Scheme others;
    // The new list shares the binding objects with the scheme instead of copying them, which is
    // enough because build() only reads them. Leaving the binding itself out keeps its present
    // place from blocking it.
    others.gestures = std::make_shared<GesturePropList>();
    if (scheme.gestures) {
        std::copy_if(scheme.gestures->begin(), scheme.gestures->end(),
                     std::back_inserter(*others.gestures),
                     [&](const GesturePropPtr& binding) { return binding->id() != bindingId; });
    }
    const SchemeTree tree = build(others);
    if (const GestureDirectionNode* leaf =
            tree.leaf(wanted.fingers, wanted.gesture, wanted.direction);
        leaf && leaf->available) {
        return wanted;
    }
    // A finger count that is missing or outside the tree leaves nowhere to look, so the wish is
    // returned unchanged. A returned combination may thus still be taken or not exist, and callers
    // cannot treat it as free without checking.
    const SchemeTreeNode* fingerNode = wanted.fingers ? tree.child(*wanted.fingers) : nullptr;
    if (!fingerNode) {
        return wanted;
    }
    // The wanted gesture when it still has a free direction.
    if (const SchemeGestureNode* node =
            wanted.gesture ? fingerNode->child(*wanted.gesture) : nullptr) {
        // If 3 × swipe up is wanted but held by another binding, and down is free, the result is 3
        // × swipe down.
        if (const std::optional<GestureDirection> direction =
                firstFreeDirection(node, wanted.direction)) {
            return {wanted.fingers, wanted.gesture, direction};
        }
    }
    // A gesture the user picked is not swapped for another one. When only the finger count
    // changed, the search widens: with 4 × pinch wanted, both pinch directions taken and tap free,
    // the result is 4 × tap.
    if (gestureChosen) {
        return wanted;
    }
    const auto* node = static_cast<const SchemeGestureNode*>(fingerNode->availableNode());
    if (!node) {
        return wanted;
    }
    return {wanted.fingers, node->gesture, firstFreeDirection(node, std::nullopt)};
}

std::shared_ptr<GestureProp> SchemeTree::pastedGestureProp(const GestureProp& copied) const {
    if (const GestureDirectionNode* free = leaf(copied.fingers, copied.gesture, copied.direction);
        free && free->available) {
        auto pasted = std::make_shared<GestureProp>();
        pasted->copyFrom(copied);
        // The copied binding's id is cleared, since two bindings with one id could not be told
        // apart.
        pasted->setId(QString());
        return pasted;
    }
    // Taken here: the first free combination, with what the copied binding does.
    std::shared_ptr<GestureProp> pasted = getNextAvailableGestureProp(*this);
    if (!pasted) {
        return nullptr;
    }
    pasted->setId(QString());
    pasted->type = copied.type;
    pasted->command = copied.command;
    pasted->remark = copied.remark;
    return pasted;
}
