#pragma once

#include "models/scheme.h"

#include <QString>
#include <memory>
#include <vector>

// Which finger/gesture/direction combinations exist and which of them a scheme already uses.
// Levels: root -> finger counts 3, 4, 5 -> gestures tap, swipe, pinch -> allowed directions.
class TreeNode {
public:
    virtual ~TreeNode() = default;
    TreeNode() = default;
    TreeNode(const TreeNode&) = delete;
    TreeNode& operator=(const TreeNode&) = delete;
    TreeNode(TreeNode&&) = default;
    TreeNode& operator=(TreeNode&&) = default;

    // A leaf is full when it is not available; any other node when all its children are full.
    virtual bool fullFiled() const;
    // The first child, in order, that is not full; null when there is none.
    const TreeNode* availableNode() const;
    const std::vector<std::unique_ptr<TreeNode>>& nodes() const { return m_nodes; }

protected:
    std::vector<std::unique_ptr<TreeNode>> m_nodes;
};

class GestureDirectionNode : public TreeNode {
public:
    explicit GestureDirectionNode(GestureDirection value)
        : direction(value) {}
    bool fullFiled() const override { return !available; }

    GestureDirection direction;
    bool available = true;
};

class SchemeGestureNode : public TreeNode {
public:
    explicit SchemeGestureNode(Gesture value);
    GestureDirectionNode* leaf(GestureDirection direction) const;

    Gesture gesture;
};

class SchemeTreeNode : public TreeNode {
public:
    explicit SchemeTreeNode(int count);
    SchemeGestureNode* child(Gesture gesture) const;

    int fingers;
};

class SchemeTree : public TreeNode {
public:
    SchemeTree();
    // A tree with every combination that the scheme's bindings use marked as taken. Bindings
    // whose combination does not exist (finger count outside 3-5, a direction their gesture
    // does not allow, missing fields) mark nothing.
    static SchemeTree build(const Scheme& scheme);
    // The directions each gesture allows, in order.
    static const std::vector<GestureDirection>& allowedDirections(Gesture gesture);
    static const std::vector<int>& fingerCounts();

    SchemeTreeNode* child(int fingers) const;
    // The leaf of a combination, or null when the combination does not exist.
    GestureDirectionNode* leaf(std::optional<int> fingers, std::optional<Gesture> gesture,
                               std::optional<GestureDirection> direction) const;
    // Diagnostic text: one line per finger count listing each combination's availability.
    QString toString() const;

    // The first free combination of a tree (fingers 3, 4, 5; tap, swipe, pinch; directions in
    // order) as a new built-in "ShowWorkspace" binding with a fresh id, or null when the tree is
    // full.
    static std::shared_ptr<GestureProp> getNextAvailableGestureProp(const SchemeTree& tree);
};
