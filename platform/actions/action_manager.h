#pragma once
// Runs the actions of all nodes once per frame, in the order they were started. An action
// is stepped only while its node is running; it is released when it is done, stopped or
// its node is cleaned up or destroyed. Actions may start or stop actions (their own
// included) and remove their node from inside a step.

#include <cstddef>
#include <vector>

namespace qv {

class Action;
class Node;

class ActionManager {
public:
    ActionManager() = default;
    ~ActionManager();
    ActionManager(const ActionManager&) = delete;
    ActionManager& operator=(const ActionManager&) = delete;

    // Retains the action and starts it on the target at once.
    void addAction(Action* action, Node* target);
    void removeAction(Action* action);
    // The first action with the tag.
    void removeActionByTag(int tag, const Node* target);
    void removeAllActionsByTag(int tag, const Node* target);
    void removeAllActionsFromTarget(const Node* target);
    void removeAllActions();

    Action* getActionByTag(int tag, const Node* target) const;
    std::size_t getNumberOfRunningActionsInTarget(const Node* target) const;
    std::size_t getNumberOfRunningActionsByTag(int tag, const Node* target) const;

    void update(float dt);

private:
    struct Entry {
        Action* action;
        const Node* target;
        bool removed;
    };
    void markRemoved(Entry& entry);
    void compact();

    std::vector<Entry> _entries;
    int _updating = 0;
};

}  // namespace qv
