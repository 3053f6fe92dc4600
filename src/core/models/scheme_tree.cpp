/*
 * Builds a tree whose leaves are the finger/gesture/direction combinations, each with a flag that
 * says whether it is free. The constructors fill the levels from the top down, build() clears the
 * flags of the combinations a scheme uses, and getNextAvailableGestureProp() follows the first
 * nodes that still have room. Each level holds nodes of a single type, which is what the static
 * casts from TreeNode rely on.
 */
#include "models/scheme_tree.h"

#include "utils/uuid.h"

#include <algorithm>

using namespace Qt::StringLiterals;

// Recurses down to the leaves, whose override reads their flag. Nothing is cached, so a flag
// changed through leaf() counts at the next call. A plain node without children would count as
// full, since all_of is true for an empty range.
bool TreeNode::fullFiled() const {
    return std::all_of(m_nodes.begin(), m_nodes.end(),
                       [](const std::unique_ptr<TreeNode>& node) { return node->fullFiled(); });
}

// A node returned from here is either a free leaf or has a free leaf below it, so the same call on
// an inner node finds a child again.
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
    // A tap gets one leaf with the direction none, so it has the same depth as a swipe with four
    // leaves and a pinch with two.
    for (GestureDirection direction : SchemeTree::allowedDirections(value)) {
        m_nodes.push_back(std::make_unique<GestureDirectionNode>(direction));
    }
}

// The tree keeps ownership of the returned leaf. It can be changed although the method is const,
// because constness does not reach through the unique_ptr; build() marks leaves this way.
GestureDirectionNode* SchemeGestureNode::leaf(GestureDirection direction) const {
    for (const std::unique_ptr<TreeNode>& node : m_nodes) {
        auto* leafNode = static_cast<GestureDirectionNode*>(node.get());
        if (leafNode->direction == direction) {
            return leafNode;
        }
    }
    return nullptr;
}

SchemeTreeNode::SchemeTreeNode(int count)
    : fingers(count) {
    // The order of these values decides which gesture is offered first when several are free.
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
    static const std::vector<int> counts{3, 4, 5};
    return counts;
}

// The lists define both which leaves exist and the order in which free ones are offered. They make
// 3 x (1 + 4 + 2) = 21 combinations, a number that SchemeValidator::maxBindings repeats as a
// constant and that must change with them.
const std::vector<GestureDirection>& SchemeTree::allowedDirections(Gesture gesture) {
    static const std::vector<GestureDirection> tap{GestureDirection::none};
    static const std::vector<GestureDirection> swipe{GestureDirection::up, GestureDirection::down,
                                                     GestureDirection::left,
                                                     GestureDirection::right};
    static const std::vector<GestureDirection> pinch{GestureDirection::pinch_in,
                                                     GestureDirection::pinch_out};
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

GestureDirectionNode* SchemeTree::leaf(std::optional<int> fingers, std::optional<Gesture> gesture,
                                       std::optional<GestureDirection> direction) const {
    if (!fingers || !gesture || !direction) {
        return nullptr;
    }
    // Each level is searched only when the one above was found. For 3 fingers, pinch and up, the
    // pinch node is reached, but it has no such leaf and the result is null.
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
                // A combination bound twice clears the same flag again, so the tree does not tell
                // how often it is used.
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
    if (!fingerNode) {
        return nullptr;
    }
    // Needs no null check: the finger node was returned because it is not full, so it has a
    // gesture node with room, and that one has a free leaf. With 3-finger tap and swipe up taken,
    // the walk ends at 3 fingers, swipe, down.
    const auto* gestureNode = static_cast<const SchemeGestureNode*>(fingerNode->availableNode());
    const auto* leafNode = static_cast<const GestureDirectionNode*>(gestureNode->availableNode());
    prop->fingers = fingerNode->fingers;
    prop->gesture = gestureNode->gesture;
    prop->direction = leafNode->direction;
    return prop;
}
