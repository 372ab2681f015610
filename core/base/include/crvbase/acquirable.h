#pragma once

#include <crvbase/result_code.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace Vudaviz {

class IMutex;

// A lock. Objects are deleted through the classes that extend it.
class CRVBASE_API IAcquirable {
public:
    virtual bool acquire() = 0;
    virtual bool release() = 0;
    virtual bool is_acquired() const = 0;

protected:
    IAcquirable() = default;
    IAcquirable(const IAcquirable&) = default;
    IAcquirable& operator=(const IAcquirable&) = default;
    ~IAcquirable() = default;
};

// A lock over a platform mutex (recursive). Without a mutex every acquire fails.
class CRVBASE_API AcquirableImpl : public IAcquirable {
public:
    AcquirableImpl();
    explicit AcquirableImpl(bool initially_owned);
    // A copy gets a mutex of its own, so each mutex is freed exactly once.
    AcquirableImpl(const AcquirableImpl& other);
    AcquirableImpl& operator=(const AcquirableImpl& other);

    bool acquire() override;
    bool release() override;
    bool is_acquired() const override;
    virtual ~AcquirableImpl();
    virtual bool is_ok() const;

private:
    IMutex* _lock;
};

// Holds an IAcquirable for the length of a scope.
class CRVBASE_API AcquirableLock {
public:
    explicit AcquirableLock(IAcquirable& target);
    AcquirableLock(const AcquirableLock&) = delete;
    AcquirableLock& operator=(const AcquirableLock&) = delete;
    virtual ~AcquirableLock();
    // Marks the lock held even when the target refused, and returns the target's answer.
    virtual bool acquire();
    virtual bool release();
    bool is_held() const { return _held; }

private:
    IAcquirable* _target;
    bool _held;
};

// A lockable ordered map. Callers either use the locking operations below or hold the map
// (it is an IAcquirable) around their own use of get_map().
template <class K, class V, class Compare = std::less<K>,
          class Allocator = std::allocator<std::pair<const K, V>>>
class AcquirableMap : public AcquirableImpl {
public:
    using map_type = std::map<K, V, Compare, Allocator>;

    AcquirableMap() : AcquirableImpl(false) {}

    // The map itself; the caller holds the lock while using it.
    map_type& get_map() { return _map; }
    const map_type& get_map() const { return _map; }

    // Inserts key -> value unless the key is present (RESULT_ALREADY_EXISTS).
    ResultCode insert(const K& key, const V& value) {
        AcquirableLock lock(*this);
        if (!lock.is_held())
            return RESULT_ACQUISITION_ERROR;
        if (!_map.emplace(key, value).second)
            return RESULT_ALREADY_EXISTS;
        return RESULT_SUCCESS;
    }

    ResultCode erase(const K& key, V* removed = nullptr) {
        AcquirableLock lock(*this);
        if (!lock.is_held())
            return RESULT_ACQUISITION_ERROR;
        auto it = _map.find(key);
        if (it == _map.end())
            return RESULT_NOT_FOUND;
        if (removed)
            *removed = it->second;
        _map.erase(it);
        return RESULT_SUCCESS;
    }

    ResultCode find(const K& key, V* out) {
        AcquirableLock lock(*this);
        if (!lock.is_held())
            return RESULT_ACQUISITION_ERROR;
        auto it = _map.find(key);
        if (it == _map.end())
            return RESULT_NOT_FOUND;
        if (out)
            *out = it->second;
        return RESULT_SUCCESS;
    }

    // Number of entries, or 0 when the lock cannot be had.
    size_t size() {
        AcquirableLock lock(*this);
        return lock.is_held() ? _map.size() : 0;
    }

private:
    map_type _map;
};

// Objects (or factory functions) registered under unique names.
template <class T> class ObjectRegistry : public AcquirableMap<std::string, T> {
public:
    // A second registration under a name returns RESULT_ALREADY_EXISTS and changes nothing.
    ResultCode register_object(const std::string& name, const T& object) {
        return this->insert(name, object);
    }
    ResultCode unregister_object(const std::string& name, T* removed = nullptr) {
        return this->erase(name, removed);
    }
    ResultCode find_object(const std::string& name, T* out) { return this->find(name, out); }
};

// Entries registered under numbers issued by the table: 1, 2, 3, ... never reused.
template <class T> class RegistrationTable : public AcquirableMap<unsigned long, T> {
public:
    ResultCode register_entry(const T& entry, unsigned long* number) {
        AcquirableLock lock(*this);
        if (!lock.is_held())
            return RESULT_ACQUISITION_ERROR;
        const unsigned long issued = ++_last_number;
        if (number)
            *number = issued;
        if (!this->get_map().emplace(issued, entry).second)
            return RESULT_FAILURE;
        return RESULT_SUCCESS;
    }
    ResultCode unregister_entry(unsigned long number, T* removed = nullptr) {
        return this->erase(number, removed);
    }
    ResultCode find_entry(unsigned long number, T* out) { return this->find(number, out); }

private:
    unsigned long _last_number = 0;
};

} // namespace Vudaviz
