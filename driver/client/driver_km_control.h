// The camera control object over the driver: each command record goes to the driver's custom
// property (item 7) through the caller-memory table of its request, and the control object adds
// the Status answers its clients test.
#pragma once

#include "platform/kernel/stream.h"

#include <platform/km_control.h>

#include <memory>
#include <mutex>

// What the control object answers in Status.
inline constexpr int32_t kKMStatusDone = 1;
inline constexpr int32_t kKMStatusFailed = 0;
// Nothing in the system provides photo frames or face functions.
inline constexpr int32_t kDriverCameraCapabilities = 0x01 | 0x10;

class DriverKMControl final : public ComObject<IKMControl> {
public:
    // The adapter may go away first: commands then fail with Status 0.
    explicit DriverKMControl(std::weak_ptr<kernel_host::StreamAdapter> adapter);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    // The channel of the other hosting is not needed: the driver is reached directly.
    HRESULT SetDeviceChannel(void* channel) override;
    // A size other than 52 or a null record is refused and touches nothing.
    HRESULT SendCommand(ULONG size, KMControlCommand* command) override;

    HRESULT Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override;
    HRESULT Reserved4(ULONG_PTR, ULONG_PTR) override;
    HRESULT Reserved5(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override;
    HRESULT Reserved6(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override;
    HRESULT Reserved7(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override;
    HRESULT Reserved8(ULONG_PTR) override;
    HRESULT Reserved9(ULONG_PTR) override;
    HRESULT Reserved10() override;
    HRESULT Reserved11(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override;
    HRESULT Reserved12() override;
    HRESULT Reserved13(ULONG_PTR) override;
    HRESULT Reserved14() override;
    HRESULT Reserved15(ULONG_PTR) override;
    HRESULT Reserved16() override;
    HRESULT Reserved17(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override;
    HRESULT Reserved18(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override;

private:
    std::weak_ptr<kernel_host::StreamAdapter> adapter_;
    std::mutex mutex_; // one command at a time reaches the driver
};
