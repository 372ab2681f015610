#include "client/driver_km_control.h"

#include "camera/property_sets.h"

#include <cstring>

DriverKMControl::DriverKMControl(std::weak_ptr<kernel_host::StreamAdapter> adapter)
    : adapter_(std::move(adapter)) {}

HRESULT DriverKMControl::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IKMControl) {
        *ppv = static_cast<IKMControl*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT DriverKMControl::SetDeviceChannel(void*) {
    return S_OK;
}

HRESULT DriverKMControl::SendCommand(ULONG size, KMControlCommand* command) {
    if (!command)
        return E_POINTER;
    if (size != kKMControlCommandSize)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(mutex_);
    std::shared_ptr<kernel_host::StreamAdapter> adapter = adapter_.lock();
    if (!adapter) {
        command->Status = kKMStatusFailed;
        return E_FAIL;
    }
    // The driver sees the record only as a region of this request's table.
    KMControlCommand record = *command;
    CallerMemory memory;
    KMCustomProperty property{};
    property.Set = PROPSETID_KM_CUSTOM;
    property.Id = kCustomControlCommand;
    property.Flags = KSPROPERTY_TYPE_SET;
    property.RecordRef = memory.Register(&record, sizeof record, CallerAccess::ReadWrite);
    KMCustomProperty data = property;
    ULONG returned = 0;
    const NTSTATUS status =
        adapter->DeviceProperty(true, PROPSETID_KM_CUSTOM, kCustomControlCommand, &property,
                                sizeof property, &data, sizeof data, &returned, &memory);
    if (!NT_SUCCESS(status)) {
        command->Status = kKMStatusFailed;
        return E_FAIL;
    }
    const int32_t kept_status = command->Status;
    *command = record;
    if (command->Operation == kKMControlGet && command->PropertyId == KMPROP_EFFECT &&
        command->Param == 0)
        command->Status = kDriverCameraCapabilities;
    else if (command->Operation != kKMControlGet)
        command->Status = kKMStatusDone;
    else
        command->Status = kept_status;
    return S_OK;
}

HRESULT DriverKMControl::Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved4(ULONG_PTR, ULONG_PTR) {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved5(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved6(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved7(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved8(ULONG_PTR) {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved9(ULONG_PTR) {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved10() {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved11(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved12() {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved13(ULONG_PTR) {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved14() {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved15(ULONG_PTR) {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved16() {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved17(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    return E_NOTIMPL;
}
HRESULT DriverKMControl::Reserved18(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) {
    return E_NOTIMPL;
}
