#include <rizedodiza/com_runnables.h>

namespace Vudaviz {

CoInitializeExRunnable::CoInitializeExRunnable(unsigned long concurrency_model)
    : _concurrency_model(concurrency_model), _result(RESULT_FAILURE) {}

unsigned long CoInitializeExRunnable::run() {
    const HRESULT hr = CoInitializeEx(nullptr, static_cast<DWORD>(_concurrency_model));
    _result = SUCCEEDED(hr) ? RESULT_SUCCESS : RESULT_FAILURE;
    return _result;
}

CoUninitializeRunnable::CoUninitializeRunnable() : _result(RESULT_FAILURE) {}

unsigned long CoUninitializeRunnable::run() {
    CoUninitialize();
    _result = RESULT_SUCCESS;
    return _result;
}

CoCreateInstanceRunnable::CoCreateInstanceRunnable(REFCLSID class_id, REFIID interface_id,
                                                   IUnknown* outer, unsigned long class_context)
    : _class_id(class_id), _interface_id(interface_id), _outer(outer),
      _class_context(class_context), _result(RESULT_FAILURE), _iface(nullptr) {}

unsigned long CoCreateInstanceRunnable::run() {
    const HRESULT hr = CoCreateInstance(_class_id, _outer, static_cast<DWORD>(_class_context),
                                        _interface_id, &_iface);
    _result = SUCCEEDED(hr) ? RESULT_SUCCESS : RESULT_FAILURE;
    return _result;
}

} // namespace Vudaviz
