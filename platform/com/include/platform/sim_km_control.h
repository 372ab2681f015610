// A stand-in for the camera's control object, for tests and for running without the driver: it
// keeps a table of property values with camera defaults, answers the effect's capability bits,
// lets a test choose the Status of any set, and logs every record it was given.
#pragma once

#include <platform/km_control.h>

#include <map>
#include <mutex>
#include <utility>
#include <vector>

class SimKMControl final : public ComObject<IKMControl> {
public:
    SimKMControl();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetDeviceChannel(void* channel) override;
    // A size other than 52 or a null record is refused (E_INVALIDARG, E_POINTER) and touches
    // nothing, the log included.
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

    // The property's value; for the effect, param names the layer (0 main, 3 special).
    int32_t value(uint32_t property, int32_t param = 0) const;
    void set_value(uint32_t property, int32_t value, int32_t param = 0);
    // The Status a get of the effect with Param 0 answers.
    void set_capability_bits(int32_t bits);
    // The Status every later set of the property answers (1, done, unless chosen).
    void set_status_answer(uint32_t property, int32_t status);
    // The frame parameters last given with the effect's Param 1 or 2.
    std::vector<uint8_t> payload() const;
    void* device_channel() const;
    std::vector<KMControlCommand> log() const;
    void clear_log();

private:
    using Slot = std::pair<uint32_t, int32_t>;
    static Slot slot_of(uint32_t property, int32_t param);
    void restore_defaults();

    mutable std::mutex mutex_;
    std::map<Slot, int32_t> values_;
    std::map<uint32_t, int32_t> set_answers_;
    int32_t capability_bits_ = 0;
    std::vector<uint8_t> payload_;
    void* channel_ = nullptr;
    std::vector<KMControlCommand> log_;
};
