#pragma once

#include "models/scheme.h"

#include <QList>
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

// A finger count, gesture and direction.
struct GestureCombination {
    std::optional<int> fingers;
    std::optional<Gesture> gesture;
    std::optional<GestureDirection> direction;
    bool operator==(const GestureCombination&) const = default;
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

    // What a binding may be changed to, for a tree of the scheme as stored: the values that
    // still have a free combination, plus the binding's current value, in order.
    QList<int> fingerOptions(std::optional<int> current) const;
    QList<Gesture> gestureOptions(std::optional<int> fingers, std::optional<Gesture> current) const;
    QList<GestureDirection> directionOptions(std::optional<int> fingers,
                                             std::optional<Gesture> gesture,
                                             std::optional<GestureDirection> current) const;
    // Where a binding goes when its finger count or gesture changes to the wanted one: the
    // wanted combination when no other binding of the scheme holds it and it exists; else the
    // wanted finger count (and gesture, when that was the change) with the first gesture and
    // direction that are free, in tree order. Unchanged when nothing is free there.
    static GestureCombination freeCombination(const Scheme& scheme, const QString& bindingId,
                                              const GestureCombination& wanted, bool gestureChosen);
    // A pasted copy of a binding, without an id: at the copied combination when that is free,
    // else at the first free combination, doing what the copied binding does. Null when the
    // tree is full.
    std::shared_ptr<GestureProp> pastedGestureProp(const GestureProp& copied) const;
};
