// What the page window tests share: the camera's records in short form, real input on a control
// that returns once the camera has stopped hearing about it, and a module's pages in the property
// frame.
#pragma once

#include "test_machine.h"
#include "wx_test_support.h"

#include <platform/com.h>
#include <platform/km_control.h>
#include <platform/sim_km_control.h>
#include <platform/ui/message_box.h>
#include <platform/ui/property_frame.h>
#include <platform/ui/timers.h>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/uiaction.h>
#include <wx/window.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>
#include <vector>

namespace page_test {

// A class object that hands out the test's camera, as the control object's server would.
class CameraFactory final : public ComObject<IClassFactory> {
public:
    explicit CameraFactory(SimKMControl* camera) : camera_(camera) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
        return camera_->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    SimKMControl* camera_;
};

struct Rec {
    uint32_t operation;
    uint32_t property;
    int32_t value;
    int32_t param;
    bool operator==(const Rec&) const = default;
};

inline void PrintTo(const Rec& r, std::ostream* os) {
    static const char* const kOperations[] = {"get ", "set ", "defaults "};
    *os << (r.operation < 3 ? kOperations[r.operation] : "? ") << r.property << " value 0x"
        << std::hex << r.value << std::dec << " param " << r.param;
}

inline constexpr uint32_t S = kKMControlSet;
inline constexpr uint32_t G = kKMControlGet;

inline std::vector<Rec> Records(const SimKMControl& camera) {
    std::vector<Rec> out;
    for (const KMControlCommand& c : camera.log())
        out.push_back({c.Operation, c.PropertyId, c.Value, c.Param});
    return out;
}

// Runs events until a record arrived (or `arrived` holds, for input that may send none) and then
// nothing more for a while, or a second passed.
inline void Settle(const SimKMControl& camera, size_t before,
                   const std::function<bool()>& arrived = {}) {
    test_support::PumpUntil(
        arrived ? arrived : [&] { return camera.log().size() > before; }, 1.0);
    size_t seen = camera.log().size();
    for (int quiet = 0; quiet < 10;) {
        test_support::PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (camera.log().size() == seen) {
            ++quiet;
        } else {
            seen = camera.log().size();
            quiet = 0;
        }
    }
}

enum class Action { Click, SpinUp, SpinDown, SpaceKey };

// A real click (or a press of a spin arrow, or the space key) on a shown control.
inline void Act(const SimKMControl& camera, wxWindow* w, Action action = Action::Click,
                const std::function<bool()>& arrived = {}) {
    test_support::PumpEvents();
    const wxRect r = w->GetScreenRect();
    wxPoint at = r.GetLeftTop() + wxPoint(std::min(9, r.width / 2), r.height / 2);
    if (action == Action::Click && dynamic_cast<wxButton*>(w))
        at = r.GetLeftTop() + wxPoint(r.width / 2, r.height / 2);
    else if (action != Action::Click)
        at = r.GetLeftTop() +
             wxPoint(r.width / 2, action == Action::SpinUp ? r.height / 4 : r.height * 3 / 4);
    wxUIActionSimulator sim;
    if (action == Action::SpaceKey) {
        w->SetFocus();
        test_support::PumpEvents();
        const size_t before = camera.log().size();
        sim.Char(WXK_SPACE);
        Settle(camera, before, arrived);
        return;
    }
    sim.MouseMove(at);
    test_support::PumpEvents();
    const size_t before = camera.log().size();
    sim.MouseClick();
    Settle(camera, before, arrived);
}

// Whether a radio button or check box is checked; false for any other window.
inline bool IsChecked(wxWindow* w) {
    if (auto* r = dynamic_cast<wxRadioButton*>(w))
        return r->GetValue();
    if (auto* c = dynamic_cast<wxCheckBox*>(w))
        return c->GetValue();
    return false;
}

// A page module registered in a private machine, with its language file and the shipped frame
// parameters, a simulated camera, and the property frame a test opens over them.
class ModuleFrameTest : public ::testing::Test {
protected:
    // `language` is the language file's place below the Windows folder.
    void LoadModule(const char* module, const std::filesystem::path& language,
                    const char* language_text) {
        root_ = machine_.root();
        std::filesystem::create_directories((machine_.windows() / language).parent_path());
        std::ofstream(machine_.windows() / language) << language_text;
        resources_ = machine_.effect_resources();
        std::ofstream(resources_ / "KMImage.ini") << "[Image_Para]\nImagePara_8=7,8,9;\n";
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        module_ = dlopen(module, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr);
        auto reg = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllRegisterServer"));
        ASSERT_EQ(reg(), S_OK);
        camera_ = ComPtr<SimKMControl>(new SimKMControl);
    }

    void TearDown() override {
        frame_.reset();
        test_support::PumpEvents();
        camera_.reset();
        CoUninitialize();
    }

    // A real click (or a press of a spin arrow, or the space key) on a control of that page,
    // brought to the front.
    void ActOn(int page, int id, wxWindow* control, Action action,
               const std::function<bool()>& arrived = {}) {
        ASSERT_NE(control, nullptr) << id;
        frame_->Select(page);
        frame_->Dialog()->Raise();
        page_test::Act(*camera_.get(), control, action, arrived);
    }

    std::vector<Rec> Records() const { return page_test::Records(*camera_.get()); }

    TestMachine machine_;
    std::filesystem::path root_;
    std::filesystem::path resources_;
    void* module_ = nullptr;
    ComPtr<SimKMControl> camera_;
    ui::ManualClock clock_;
    ui::MessageBoxRecorder boxes_;
    std::unique_ptr<ui::PropertyFrame> frame_;
};

} // namespace page_test
