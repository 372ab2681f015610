#pragma once

#include <crvbase/object.h>
#include <platform/com.h>

namespace Vudaviz {

// COM calls wrapped as runnables, so that they can run on a queue's service thread. Each
// result starts at RESULT_FAILURE and tells whether the call succeeded.
class RIZEDODIZA_API CoInitializeExRunnable : public IRunnable {
public:
    explicit CoInitializeExRunnable(unsigned long concurrency_model);
    unsigned long run() override;
    unsigned long get_result() const { return _result; }

private:
    unsigned long _concurrency_model;
    unsigned long _result;
};

class RIZEDODIZA_API CoUninitializeRunnable : public IRunnable {
public:
    CoUninitializeRunnable();
    unsigned long run() override;
    unsigned long get_result() const { return _result; }

private:
    unsigned long _result;
};

// The two ids are kept by reference: the caller keeps them alive until the runnable has run.
class RIZEDODIZA_API CoCreateInstanceRunnable : public IRunnable {
public:
    CoCreateInstanceRunnable(REFCLSID class_id, REFIID interface_id, IUnknown* outer,
                             unsigned long class_context);
    unsigned long run() override;
    REFIID get_iid() const { return _interface_id; }
    unsigned long get_result() const { return _result; }
    // The created interface; the caller owns that reference.
    void* get_iface() const { return _iface; }

private:
    REFCLSID _class_id;
    REFIID _interface_id;
    IUnknown* _outer;
    unsigned long _class_context;
    unsigned long _result;
    void* _iface;
};

} // namespace Vudaviz
