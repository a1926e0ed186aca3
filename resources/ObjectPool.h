#pragma once
// A pool of plain objects for native code: Get() hands out an idle element
// (the most recently released) or a new one, Release() takes it back. The
// pool owns every element it ever created, so an element is never freed
// while the pool lives; callers hold plain pointers.
//
// The double-release check only looks at the top of the stack: releasing an
// element that lies deeper is not noticed, and a repeated release stores the
// element twice (after logging).
//
// Main thread only; not locked.

#include <functional>
#include <memory>
#include <vector>

#include "engine/log/Log.h"

template <typename T>
class ObjectPool {
public:
    using Action = std::function<void(T&)>;

    ObjectPool(Action actionOnGet, Action actionOnRelease)
        : _actionOnGet(std::move(actionOnGet)), _actionOnRelease(std::move(actionOnRelease)) {}
    ObjectPool(const ObjectPool&) = delete;
    ObjectPool& operator=(const ObjectPool&) = delete;

    // Elements ever created by this pool.
    int CountAll = 0;
    int CountInactive() const { return static_cast<int>(_stack.size()); }
    int CountActive() const { return CountAll - CountInactive(); }

    T* Get() {
        T* element = nullptr;
        if (_stack.empty()) {
            m_owned.push_back(std::make_unique<T>());
            element = m_owned.back().get();
            ++CountAll;
        } else {
            element = _stack.back();
            _stack.pop_back();
        }
        if (_actionOnGet) _actionOnGet(*element);
        return element;
    }

    void Release(T* element) {
        if (!element) return;
        if (!_stack.empty() && _stack.back() == element) {
            engine::Log::Error("Internal error. Trying to destroy object that is already released to pool.");
        }
        if (_actionOnRelease) _actionOnRelease(*element);
        _stack.push_back(element);
    }

private:
    std::vector<T*> _stack;  // top = back
    Action _actionOnGet;
    Action _actionOnRelease;
    std::vector<std::unique_ptr<T>> m_owned;
};

// One shared pool of lists of T; a released list is emptied and handed out
// again by the next Get().
template <typename T>
class ListPool {
public:
    static std::vector<T>* Get() { return Shared().Get(); }
    static void Release(std::vector<T>* toRelease) { Shared().Release(toRelease); }
    static ObjectPool<std::vector<T>>& Shared() { return _listPool; }

private:
    static inline ObjectPool<std::vector<T>> _listPool{nullptr, [](std::vector<T>& list) { list.clear(); }};
};

// One shared pool of T, without actions.
template <typename T>
class Pool {
public:
    static T* Get() { return Shared().Get(); }
    static void Release(T* element) { Shared().Release(element); }
    static ObjectPool<T>& Shared() { return _objectPool; }

private:
    static inline ObjectPool<T> _objectPool{nullptr, nullptr};
};
