/*
 * Intrusive reference counting: each object starts at one and deletes itself when release brings
 * the count to zero, and one process-wide pool gives up each reference it holds on clear.
 */
#include "platform/base/ref.h"

#include <algorithm>
#include <cassert>

namespace qv {

Ref::~Ref() = default;

void Ref::retain() {
    // These asserts check only in builds without NDEBUG.
    assert(_referenceCount > 0 && "retain of a released object");
    ++_referenceCount;
}

void Ref::release() {
    assert(_referenceCount > 0 && "release of a released object");
    if (--_referenceCount == 0) delete this;
}

Ref* Ref::autorelease() {
    AutoreleasePool::getInstance().addObject(this);
    return this;
}

AutoreleasePool& AutoreleasePool::getInstance() {
    static AutoreleasePool pool;
    return pool;
}

void AutoreleasePool::addObject(Ref* object) {
    if (object) _objects.push_back(object);
}

void AutoreleasePool::clear() {
    std::vector<Ref*> releasing;
    // Releasing from a swapped-out copy lets release and destructors autorelease again; those
    // objects land in the emptied list. An object added twice is released twice.
    releasing.swap(_objects);
    for (Ref* object : releasing) object->release();
}

bool AutoreleasePool::contains(const Ref* object) const {
    return std::find(_objects.begin(), _objects.end(), object) != _objects.end();
}

}  // namespace qv
