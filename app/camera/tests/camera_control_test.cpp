// Focus by camera model against a fake camera filter that records what reaches it, with the
// main view's timers on a manual clock and the tool bar's buttons as real windows.
#include "camera/app_access.h"
#include "camera/camera_graph_manager.h"

#include <platform/km_control.h>
#include <platform/media/media.h>
#include <platform/ui/messages.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_window.h>
#include <project/varano_doc.h>

#include "fake_chip_objects.h"
#include "main_document.h"
#include "media_test_support.h" // the devices simulated, the sound unheard
#include "scripted_host.h"
#include "temp_dir.h"
#include "wx_test_support.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/frame.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Log = std::vector<std::string>;

// A capture filter that answers the private control interface and the standard camera
// control, or either alone, and writes what it is sent into a log (records as their bytes).
class FakeCamera : public ComObject<IBaseFilter, IKMControl, IAMCameraControl> {
public:
    FakeCamera(bool km, bool standard, Log& log) : km_(km), standard_(standard), log_(log) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter)
            *ppv = static_cast<IBaseFilter*>(this);
        else if (km_ && riid == IID_IKMControl)
            *ppv = static_cast<IKMControl*>(this);
        else if (standard_ && riid == IID_IAMCameraControl)
            *ppv = static_cast<IAMCameraControl*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ComObject::AddRef(); }
    ULONG Release() override { return ComObject::Release(); }

    HRESULT Stop() override { return S_OK; }
    HRESULT Pause() override { return S_OK; }
    HRESULT Run(REFERENCE_TIME) override { return S_OK; }
    HRESULT GetState(DWORD, FILTER_STATE* s) override {
        *s = State_Stopped;
        return S_OK;
    }
    HRESULT EnumPins(IEnumPins**) override { return E_NOTIMPL; }
    HRESULT FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
    HRESULT QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
    HRESULT JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }

    HRESULT SetDeviceChannel(void*) override { return E_NOTIMPL; }
    HRESULT Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override {
        return E_NOTIMPL;
    }
    HRESULT SendCommand(ULONG size, KMControlCommand* command) override {
        uint8_t wire[kKMControlCommandSize];
        PackKMControlCommand(*command, wire);
        std::string text = "km " + std::to_string(size) + ":";
        for (uint8_t b : wire) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", b);
            text += hex;
        }
        log_.push_back(text);
        command->Status = 1;
        return S_OK;
    }
    HRESULT Reserved4(ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    HRESULT Reserved5(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override {
        return E_NOTIMPL;
    }
    HRESULT Reserved6(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override {
        return E_NOTIMPL;
    }
    HRESULT Reserved7(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override {
        return E_NOTIMPL;
    }
    HRESULT Reserved8(ULONG_PTR) override { return E_NOTIMPL; }
    HRESULT Reserved9(ULONG_PTR) override { return E_NOTIMPL; }
    HRESULT Reserved10() override { return E_NOTIMPL; }
    HRESULT Reserved11(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    HRESULT Reserved12() override { return E_NOTIMPL; }
    HRESULT Reserved13(ULONG_PTR) override { return E_NOTIMPL; }
    HRESULT Reserved14() override { return E_NOTIMPL; }
    HRESULT Reserved15(ULONG_PTR) override { return E_NOTIMPL; }
    HRESULT Reserved16() override { return E_NOTIMPL; }
    HRESULT Reserved17(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    HRESULT Reserved18(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }

    HRESULT GetRange(LONG, LONG*, LONG*, LONG*, LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT Set(LONG property, LONG value, LONG flags) override {
        log_.push_back("set " + std::to_string(property) + " " + std::to_string(value) + " " +
                       std::to_string(flags));
        return S_OK;
    }
    HRESULT Get(LONG property, LONG* value, LONG* flags) override {
        log_.push_back("get " + std::to_string(property));
        *value = 37;
        *flags = CameraControl_Flags_Auto;
        return S_OK;
    }

private:
    bool km_, standard_;
    Log& log_;
};

constexpr int kButtons[] = {1461, 1463, 1470, 1477, 1464};

class CameraControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(test_support::OpenMainDoc(dir_, host_, doc_));
        for (int id : kButtons)
            new wxButton(top_.frame, id, "b");
        SetMainToolbarWindow(ui::HandleOf(top_.frame));
        view_ = new wxFrame(nullptr, wxID_ANY, "view");
        SetMainViewWindow(ui::HandleOf(view_));
        ui::BindMessage(view_, WM_TIMER, [this](WPARAM id, LPARAM) {
            ticks_.push_back({clock_.Now(), int(id)});
            Manager().OnViewTimer(UINT_PTR(id), compareView_);
            return LRESULT(0);
        });
    }
    void TearDown() override {
        manager_.reset();
        for (int id : cameras_)
            media::RemovePictureCamera(id);
        SetMainViewWindow(nullptr);
        SetMainToolbarWindow(nullptr);
        delete view_;
        test_support::CloseMainDoc(doc_);
    }
    CCameraGraphManager& Manager() {
        if (!manager_) {
            manager_ = std::make_unique<CCameraGraphManager>();
            manager_->GetChipControl().SetSleepFunction(
                [this](unsigned ms) { log_.push_back("sleep " + std::to_string(ms)); });
        }
        return *manager_;
    }
    // A camera of `model` with the given interfaces, in a fresh manager.
    void UseCamera(int model, bool km = true, bool standard = true) {
        manager_.reset();
        doc_->SetCameraModel(model);
        ComPtr<FakeCamera> camera(new FakeCamera(km, standard, log_));
        Manager().AttachCameraFilter(camera.get());
    }
    std::vector<bool> ButtonsEnabled() const {
        std::vector<bool> on;
        for (int id : kButtons)
            on.push_back(top_.frame->FindWindow(id)->IsEnabled());
        return on;
    }
    // The chip's log lines only, without its opening calls.
    Log ChipCalls() const {
        Log calls;
        for (const std::string& line : chip_.state.log)
            if (line.rfind("chip", 0) == 0 || line.rfind("block", 0) == 0 ||
                line.rfind("device", 0) == 0)
                calls.push_back(line);
        return calls;
    }

    struct Tick {
        uint64_t at;
        int id;
        bool operator==(const Tick&) const = default;
    };

    test_support::TempDir dir_;
    test_support::FakeChipServer chip_;
    ScriptedHost host_;
    std::unique_ptr<CVaranoDoc> doc_;
    test_support::TestFrame top_;
    wxFrame* view_ = nullptr;
    ui::ManualClock clock_;
    std::unique_ptr<CCameraGraphManager> manager_;
    std::vector<int> cameras_;
    Log log_;
    std::vector<Tick> ticks_;
    BOOL compareView_ = FALSE;
};

const std::vector<bool> kAllOn(5, true);
const std::vector<bool> kAllOff(5, false);

TEST_F(CameraControlTest, ModelOneSendsTheFocusRecordAndNeverBlocksTheButtons) {
    UseCamera(1);
    EXPECT_EQ(1, Manager().TriggerFocus(1, 0));
    // Set (1), focus (26), Value 0, Param 1, Status and payload zero; little-endian words.
    std::string record = "km 52: 01 00 00 00 1a 00 00 00 00 00 00 00 01 00 00 00";
    for (int i = 16; i < 52; ++i)
        record += " 00";
    EXPECT_EQ(Log{record}, log_);
    EXPECT_EQ(kAllOn, ButtonsEnabled());
    EXPECT_FALSE(ui::HasTimer(ui::HandleOf(view_), 8));

    // Without the private interface, or without a camera: 0, nothing sent.
    log_.clear();
    UseCamera(1, false, true);
    EXPECT_EQ(0, Manager().TriggerFocus(1, 0));
    manager_.reset();
    EXPECT_EQ(0, Manager().TriggerFocus(1, 0));
    EXPECT_EQ(Log{}, log_);
    EXPECT_EQ(kAllOn, ButtonsEnabled());
}

TEST_F(CameraControlTest, OtherModelsFocusTheirWayAndHoldTheButtonsUntilTimerEight) {
    chip_.AddCamera();
    struct Case {
        int model;
        Log calls;
        uint64_t ready; // when timer 8 fires
    };
    const Case cases[] = {
        {2, {"set 6 0 2", "set 6 0 1"}, 3000},
        {3, {"set 6 0 2", "set 6 0 1"}, 3000},
        {6, {"get 6", "set 6 37 2", "get 6", "set 6 37 1"}, 3000},
        {7, {"get 6", "set 6 37 2", "get 6", "set 6 37 1"}, 3000},
        {4, {}, 3000},
        {9, {"sleep 50"}, 1500},
        {10, {"sleep 50"}, 1500},
        {11, {"sleep 50"}, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        UseCamera(c.model);
        log_.clear();
        ticks_.clear();
        chip_.state.log.clear();
        doc_->SetCameraReady(0);
        const uint64_t start = clock_.Now();
        EXPECT_EQ(1, Manager().TriggerFocus(1, 0));
        EXPECT_EQ(c.calls, log_);
        EXPECT_EQ(kAllOff, ButtonsEnabled());
        // Registers are driven for the newest models only.
        EXPECT_EQ(c.model >= 9 ? 4u : 0u, ChipCalls().size());
        clock_.Advance(c.ready - 1);
        EXPECT_TRUE(ticks_.empty());
        clock_.Advance(1);
        EXPECT_EQ((std::vector<Tick>{{start + c.ready, 8}}), ticks_);
        EXPECT_EQ(1, doc_->GetCameraReady());
        EXPECT_EQ(kAllOn, ButtonsEnabled());
        // The timer stopped itself.
        clock_.Advance(5000);
        EXPECT_EQ(1u, ticks_.size());
    }

    // A second trigger before the timer fires re-arms it; the compare view keeps freeze and
    // turn off.
    UseCamera(2);
    ticks_.clear();
    compareView_ = TRUE;
    const uint64_t start = clock_.Now();
    Manager().TriggerFocus(1, 0);
    clock_.Advance(2000);
    Manager().TriggerFocus(1, 0);
    clock_.Advance(2999);
    EXPECT_TRUE(ticks_.empty());
    clock_.Advance(1);
    EXPECT_EQ((std::vector<Tick>{{start + 5000, 8}}), ticks_);
    EXPECT_EQ((std::vector<bool>{true, false, true, true, false}), ButtonsEnabled());
}

TEST_F(CameraControlTest, AutoAndManualFocusFollowTheModelAndTheDeviceCheck) {
    chip_.AddCamera();
    struct Case {
        int model;
        WORD check; // what register 0025 answers
        Log autoCalls, manualCalls;
    };
    const Case cases[] = {
        {6, 8, {"get 6", "set 6 37 1"}, {"get 6", "set 6 37 2"}},
        {7, 8, {"get 6", "set 6 37 1"}, {"get 6", "set 6 37 2"}},
        {6, 7, {}, {"get 6", "set 6 37 2"}},
        {2, 8, {"get 6", "set 6 37 1"}, {"get 6", "set 6 37 2"}},
        {1, 8, {}, {}},
        {9, 8, {}, {"get 6", "set 6 37 2"}},
        {10, 8, {}, {}},
        {11, 8, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " check " << c.check);
        chip_.state.registers[0x25] = c.check;
        UseCamera(c.model);
        log_.clear();
        Manager().EnableAutoFocus();
        EXPECT_EQ(c.autoCalls, log_);
        log_.clear();
        Manager().SetManualFocus();
        EXPECT_EQ(c.manualCalls, log_);
    }
    // Without a camera filter nothing is asked, not even the chip.
    manager_.reset();
    chip_.state.log.clear();
    Manager().EnableAutoFocus();
    Manager().SetManualFocus();
    EXPECT_EQ(Log{}, ChipCalls());
}

TEST_F(CameraControlTest, PreviewOfAFocusingCameraStartsManualThenTurnsAutoFocusOnAtTimerTen) {
    chip_.AddCamera();
    chip_.state.registers[0x25] = 8;
    cameras_.push_back(
        media::AddPictureCamera(std::string(QK_TESTDATA_DIR) + "/pages/models/blox.jpg",
                                CCameraGraphManager::ProductId(4)));
    ASSERT_EQ(1, Manager().StartPreview(nullptr, 2));
    EXPECT_EQ(6, doc_->GetCameraModel());
    EXPECT_EQ(0, doc_->GetCameraReady());
    EXPECT_TRUE(ui::HasTimer(ui::HandleOf(view_), 10));
    clock_.Advance(5000);
    EXPECT_EQ((std::vector<Tick>{{5000, 10}}), ticks_);
    EXPECT_FALSE(ui::HasTimer(ui::HandleOf(view_), 10));
    // Asked for the check at the start and again when auto focus came on.
    EXPECT_EQ((Log{"device a0 0025?", "device a0 0025?"}), ChipCalls());
    clock_.Advance(3000);
    EXPECT_EQ((std::vector<Tick>{{5000, 10}, {8000, 8}}), ticks_);
    EXPECT_EQ(1, doc_->GetCameraReady());
    EXPECT_EQ(1, Manager().StopPreview(TRUE));

    // A camera whose check is not 8 gets no timer 10. Ready at once at this resolution, it
    // brings back the tools the view held back while it was not.
    chip_.state.registers[0x25] = 0;
    for (int id : kButtons)
        top_.frame->FindWindow(id)->Enable(false);
    ASSERT_EQ(1, Manager().StartPreview(nullptr, 1));
    EXPECT_FALSE(ui::HasTimer(ui::HandleOf(view_), 10));
    EXPECT_EQ(1, doc_->GetCameraReady());
    EXPECT_EQ(kAllOn, ButtonsEnabled());
}

} // namespace
