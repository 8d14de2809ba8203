/*
 * Keeps one flat list of action, target and removed-flag entries in start order. Removing only
 * marks an entry and cancels its action. compact erases marked entries and releases their actions:
 * at once when no pass is running, otherwise when the outermost pass ends, as counted by
 * _updating. This lets update and the bulk removals keep walking the list while actions stop
 * themselves or others. update steps each live entry whose node is running and retires finished
 * actions.
 */
#include "platform/actions/action_manager.h"

#include <algorithm>

#include "platform/actions/action.h"
#include "platform/scene/node.h"

namespace qv {

ActionManager::~ActionManager() { removeAllActions(); }

void ActionManager::addAction(Action* action, Node* target) {
    if (!action || !target) return;
    action->retain();
    // Appended at the end. During an update pass it lies beyond that pass's count, so it is first
    // stepped in the next frame.
    _entries.push_back({action, target, false});
    action->startWithTarget(target);
}

void ActionManager::markRemoved(Entry& entry) {
    if (entry.removed) return;
    entry.removed = true;
    // Cancelling lets a composite in the middle of its own step notice and skip its remaining
    // children.
    entry.action->cancel();
    // With no pass running, compaction happens now; removeAction and removeActionByTag return
    // right after, so their loops never continue over the changed list.
    if (_updating == 0) compact();
}

void ActionManager::compact() {
    std::vector<Action*> releasing;
    std::erase_if(_entries, [&](const Entry& e) {
        if (e.removed) releasing.push_back(e.action);
        return e.removed;
    });
    // Actions are released only after erase_if finishes, so no release runs while the vector is
    // being changed.
    for (Action* a : releasing) a->release();
}

void ActionManager::removeAction(Action* action) {
    for (Entry& e : _entries)
        if (!e.removed && e.action == action) {
            markRemoved(e);
            return;
        }
}

void ActionManager::removeActionByTag(int tag, const Node* target) {
    for (Entry& e : _entries)
        if (!e.removed && e.target == target && e.action->getTag() == tag) {
            markRemoved(e);
            return;
        }
}

void ActionManager::removeAllActionsByTag(int tag, const Node* target) {
    ++_updating;  // defer compaction until every match is marked
    for (Entry& e : _entries)
        if (!e.removed && e.target == target && e.action->getTag() == tag) markRemoved(e);
    if (--_updating == 0) compact();
}

void ActionManager::removeAllActionsFromTarget(const Node* target) {
    ++_updating;
    for (Entry& e : _entries)
        if (!e.removed && e.target == target) markRemoved(e);
    if (--_updating == 0) compact();
}

void ActionManager::removeAllActions() {
    ++_updating;
    for (Entry& e : _entries) markRemoved(e);
    if (--_updating == 0) compact();
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    for (const Entry& e : _entries)
        if (!e.removed && e.target == target && e.action->getTag() == tag) return e.action;
    return nullptr;
}

std::size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    return static_cast<std::size_t>(
        std::count_if(_entries.begin(), _entries.end(), [&](const Entry& e) { return !e.removed && e.target == target; }));
}

std::size_t ActionManager::getNumberOfRunningActionsByTag(int tag, const Node* target) const {
    return static_cast<std::size_t>(std::count_if(_entries.begin(), _entries.end(), [&](const Entry& e) {
        return !e.removed && e.target == target && e.action->getTag() == tag;
    }));
}

void ActionManager::update(float dt) {
    ++_updating;
    // Actions added during this pass wait for the next frame.
    const std::size_t count = _entries.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (_entries[i].removed) continue;
        Node* target = const_cast<Node*>(_entries[i].target);
        // An entry whose node is not running stays listed and is stepped again once the node runs.
        if (!target->isRunning()) continue;
        Action* action = _entries[i].action;
        // A step may remove the node from the tree or stop this very action.
        target->retain();
        action->retain();
        action->step(dt);
        // An action removed during its own step has already been cancelled and is not stopped
        // here. A finished one is stopped and marked, and compact releases it later.
        if (!_entries[i].removed && action->isDone()) {
            action->stop();
            _entries[i].removed = true;
        }
        action->release();
        target->release();
    }
    if (--_updating == 0) compact();
}

}  // namespace qv
