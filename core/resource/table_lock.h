#pragma once

#include <crvbase/acquirable.h>

namespace Vudaviz {

// Holds a lock for a scope and lets the holder give it up and take it again in between (around
// calls into drivers), knowing at every moment whether it is held.
class TableLock {
public:
    explicit TableLock(IAcquirable& target) : _target(target), _held(target.acquire()) {}
    ~TableLock() { unlock(); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;

    bool held() const { return _held; }
    bool relock() {
        if (!_held)
            _held = _target.acquire();
        return _held;
    }
    void unlock() {
        if (_held)
            _target.release();
        _held = false;
    }

private:
    IAcquirable& _target;
    bool _held;
};

} // namespace Vudaviz
