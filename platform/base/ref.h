#pragma once
// Reference counting for scene-graph objects.
//
// A new object starts with one reference owned by its creator. `autorelease` hands that
// reference to the autorelease pool, which gives it up when the director drains the pool
// at the end of the frame; whoever wants to keep the object retains it before then.
// Objects are made with the two-phase convention: construct, then `init`; a failed init
// destroys the object and `create` returns null (see QV_CREATE_FUNC and createWithInit).
// All of this is for the UI thread only.

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace qv {

class Ref {
public:
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    virtual ~Ref();

    void retain();
    // Drops one reference; the object is deleted when none is left.
    void release();
    // Hands one reference to the current autorelease pool; returns this.
    Ref* autorelease();
    unsigned int getReferenceCount() const { return _referenceCount; }

protected:
    Ref() = default;

private:
    unsigned int _referenceCount = 1;
};

// The pool of objects whose reference is given up at the end of the frame.
class AutoreleasePool {
public:
    static AutoreleasePool& getInstance();

    void addObject(Ref* object);
    // Releases every object once, in the order they were added. Objects autoreleased while
    // the pool is being cleared stay for the next clear.
    void clear();
    bool contains(const Ref* object) const;
    std::size_t size() const { return _objects.size(); }

private:
    AutoreleasePool() = default;
    std::vector<Ref*> _objects;
};

// Two-phase creation for classes whose init is public: new, init(args...), autorelease;
// null (and the object destroyed) when init fails.
template <class T, class... Args>
T* createWithInit(Args&&... args) {
    T* object = new (std::nothrow) T();
    if (object && object->init(std::forward<Args>(args)...)) {
        object->autorelease();
        return object;
    }
    delete object;
    return nullptr;
}

template <class T>
inline void safeRelease(T*& object) {
    if (object) {
        object->release();
        object = nullptr;
    }
}

template <class T>
inline void safeRetain(T* object) {
    if (object) object->retain();
}

}  // namespace qv

// Declares `static T* create()` inside class T through new + init() + autorelease.
// Works with a protected init.
#define QV_CREATE_FUNC(T)                          \
    static T* create() {                           \
        T* object = new (std::nothrow) T();        \
        if (object && object->init()) {            \
            object->autorelease();                 \
            return object;                         \
        }                                          \
        delete object;                             \
        return nullptr;                            \
    }
