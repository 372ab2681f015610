// The newer module's three pages in the property frame, as a host shows them: registered in a
// private registry, made by class id, driven by clicks on a virtual X server, with the camera's
// control object simulated.

#include "page_test_support.h"

#include <camera_pages/page_text_translator.h>
#include <camera_pages/window_translation.h>

#include <platform/com.h>
#include <platform/km_control.h>
#include <platform/profile.h>
#include <platform/sim_km_control.h>
#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/property_frame.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_window.h>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using page_test::Action;
using page_test::G;
using page_test::Rec;
using page_test::S;
using test_support::PumpEvents;
using test_support::PumpUntil;

namespace {

constexpr CLSID kFeature = {
    0x6F832301, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}};
constexpr CLSID kPanTilt = {
    0x6F832302, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}};
constexpr CLSID kFaceEffect = {
    0x6F832303, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}};

constexpr UINT WM_KM_REFRESH = WM_USER + 108;

const char* kLanguageFile = "[KMFEATUREPROPERTY]\n"
                            "Feature=기능\n"
                            "Enable Photo Frame=사진 틀\n"
                            "Demo=시연\n"
                            "Stop=멈춤\n"
                            "[KMPANTILTPROPERTY]\n"
                            "Face Tracking=얼굴 따라가기\n"
                            "Lower right=오른쪽 아래\n"
                            "Upper left=왼쪽 위\n"
                            "Tracking Speed=\n"
                            "[KMFACEEFFECTPROPERTY]\n"
                            "Mask=가면\n";

// The tests' pump looks at the display without waiting on it, and the toolkit then reads it only
// when something else arrives: small pointer moves are that something while another program's
// message is awaited.
bool WaitFor(const std::function<bool()>& done, int rounds = 100) {
    wxUIActionSimulator pointer;
    for (int i = 0; i < rounds && !done(); ++i) {
        pointer.MouseMove(1 + i % 2, 1);
        PumpUntil(done, 0.1);
    }
    return done();
}

// The 32 bytes of a payload that starts with these.
std::vector<uint8_t> Payload(std::vector<uint8_t> start) {
    start.resize(kKMPayloadSize);
    return start;
}

class TarvpageFrame : public page_test::ModuleFrameTest {
protected:
    void SetUp() override {
        LoadModule(TARVPAGE_MODULE, fs::path("TWAIN_32") / "KM518" / "KM518_1042.lrc",
                   kLanguageFile);
    }

    // Opens the frame over the camera and shows each page once, so that all three are active.
    void Open() {
        frame_.reset();
        PumpEvents();
        IUnknown* filter = static_cast<IKMControl*>(camera_.get());
        frame_ = std::make_unique<ui::PropertyFrame>(
            nullptr, L"KM518", std::vector<IUnknown*>{filter},
            std::vector<CLSID>{kFeature, kPanTilt, kFaceEffect});
        ASSERT_TRUE(frame_->Ok());
        ASSERT_EQ(frame_->PageCount(), 3);
        frame_->Select(1);
        frame_->Select(2);
        frame_->Select(0);
        frame_->Dialog()->SetPosition(wxPoint(0, 0));
        PumpEvents();
        camera_->clear_log();
    }

    wxWindow* Control(int id) const {
        for (int i = 0; i < frame_->PageCount(); ++i)
            if (wxWindow* w = frame_->Container(i)->FindWindow(id))
                return w;
        return nullptr;
    }
    int PageOf(int id) const {
        for (int i = 0; i < frame_->PageCount(); ++i)
            if (frame_->Container(i)->FindWindow(id))
                return i;
        return -1;
    }
    bool Enabled(int id) const { return Control(id) && Control(id)->IsThisEnabled(); }
    bool Checked(int id) const { return page_test::IsChecked(Control(id)); }
    // The radio buttons from first to last that are checked.
    std::vector<int> CheckedOf(int first, int last) const {
        std::vector<int> ids;
        for (int id = first; id <= last; ++id)
            if (Checked(id))
                ids.push_back(id);
        return ids;
    }

    // A real click (or a press of a spin arrow) on the control, on its page brought to the
    // front; returns once the camera's log stops growing.
    void Act(int id, Action action = Action::Click) { ActOn(PageOf(id), id, Control(id), action); }

    HWND PageWindow(int index) const {
        return ui::HandleOf(frame_->Container(index)->GetChildren().front());
    }

    // The stand-in editor in the editor's place, choosing a frame of 42,43,44:45.
    void InstallFrameEditor() {
        fs::copy_file(FRAME_EDITOR_STUB, resources_ / "Brellow.exe");
        setenv("QK_FRAME_EDITOR_PARAMS", "42,43,44:45;", 1);
        setenv("QK_FRAME_EDITOR_ANSWER", "ok", 1);
    }
};

struct ControlCase {
    const char* name;
    int32_t code;    // the main layer when the frame opens
    int32_t special; // the special layer when the frame opens
    int id;
    Action action;
    std::vector<Rec> records;
};

TEST_F(TarvpageFrame, EachControlSendsExactlyItsRecords) {
    constexpr int32_t kAuto = 0x10106061; // speed 1, inset lower right with tracking line
    const ControlCase cases[] = {
        {"special Sepia", 101, 2, 1013, Action::Click, {{S, 42, 3, 3}}},
        {"special TV", 101, 2, 1007, Action::Click, {{S, 42, 124, 3}}},
        {"special off", 101, 2, 1024, Action::Click, {{S, 42, 0, 3}}},
        {"special on again with its code", 101, 0, 1024, Action::Click, {{S, 42, 3, 3}}},
        {"frame Angel", 101, 0, 1016, Action::Click, {{S, 42, 105, 0}}},
        {"frame UserDefine", 102, 0, 1023, Action::Click, {{S, 42, 109, 0}}},
        {"frame off", 103, 0, 1014, Action::Click, {{S, 42, 0, 0}}},
        {"frame on with Cloud", 0, 0, 1014, Action::Click, {{S, 42, 101, 0}}},
        {"Normal", 0x10107001, 0, 1025, Action::Click, {{S, 42, 0x10100000, 0}}},
        {"Manual Zoom", 0, 0, 1026, Action::Click, {{S, 42, 0x10107001, 0}, {G, 40, 0, 0}}},
        {"Auto Zoom", 0, 0, 1027, Action::Click, {{S, 42, kAuto, 0}}},
        {"Up", 0x10107001, 0, 1029, Action::Click, {{S, 41, 10, 3}, {G, 40, 0, 0}}},
        {"Down", 0x10107001, 0, 1030, Action::Click, {{S, 41, 10, 4}, {G, 40, 0, 0}}},
        {"Left", 0x10107001, 0, 1031, Action::Click, {{S, 41, 10, 1}, {G, 40, 0, 0}}},
        {"Right", 0x10107001, 0, 1032, Action::Click, {{S, 41, 10, 2}, {G, 40, 0, 0}}},
        {"Center", 0x10107001, 0, 1033, Action::Click, {{S, 41, 10, 0}, {G, 40, 0, 0}}},
        {"zoom in", 0x10107001, 0, 1034, Action::Click, {{S, 40, 1, 0}, {G, 40, 0, 0}}},
        {"picture in picture off", kAuto, 0, 1038, Action::Click, {{S, 42, 0x10106001, 0}}},
        {"tracking line off", kAuto, 0, 1040, Action::Click, {{S, 42, 0x10106041, 0}}},
        {"tracking line off by key", kAuto, 0, 1040, Action::SpaceKey, {{S, 42, 0x10106041, 0}}},
        {"Mask by key", 0, 0, 1057, Action::SpaceKey, {{S, 42, 0x10104002, 0}}},
        {"Demo by key", 103, 0, 1065, Action::SpaceKey, {{S, 42, 0, 0}}},
        {"faster", kAuto, 0, 1037, Action::SpinUp, {{S, 42, 0x10106062, 0}}},
        {"slowest stays", kAuto, 0, 1037, Action::SpinDown, {{S, 42, kAuto, 0}}},
        {"Animal Face", 0, 0, 1055, Action::Click, {{S, 42, 0x10103003, 0}}},
        {"Hat", 0x10101001, 0, 1059, Action::Click, {{S, 42, 0x10108001, 0}}},
    };
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        camera_->set_value(KMPROP_EFFECT, c.code, 0);
        camera_->set_value(KMPROP_EFFECT, c.special, 3);
        camera_->set_value(KMPROP_ZOOM_LEVEL, 0);
        Open();
        ASSERT_TRUE(Enabled(c.id));
        Act(c.id, c.action);
        EXPECT_EQ(Records(), c.records);
        frame_.reset();
    }
}

TEST_F(TarvpageFrame, ActivationSendsTheShippedFrameParametersAndReadsTheSpecialEffect) {
    camera_->set_value(KMPROP_EFFECT, 2, 3);
    frame_ = std::make_unique<ui::PropertyFrame>(
        nullptr, L"KM518", std::vector<IUnknown*>{static_cast<IKMControl*>(camera_.get())},
        std::vector<CLSID>{kFeature});
    PumpEvents();
    EXPECT_EQ(Records(), (std::vector<Rec>{{G, 42, 0, 0}, {S, 42, 0, 2}, {G, 42, 0, 3}}));
    EXPECT_EQ(camera_->payload(), Payload({7, 8, 9}));
    EXPECT_TRUE(Checked(1024));
    EXPECT_EQ(CheckedOf(1003, 1013), std::vector<int>{1004}) << "Negative";
    EXPECT_FALSE(Control(1005)->IsShown());
    EXPECT_FALSE(Control(1010)->IsShown());
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(TarvpageFrame, CloudRefreshesTheOtherPagesToNormal) {
    camera_->set_value(KMPROP_EFFECT, 0x10104002, 0); // Mask
    Open();
    EXPECT_EQ(CheckedOf(1050, 1059), std::vector<int>{1057});
    Act(1026); // Manual Zoom
    EXPECT_EQ(CheckedOf(1025, 1027), std::vector<int>{1026});
    EXPECT_EQ(CheckedOf(1050, 1059), std::vector<int>{1050});
    Act(1059); // Hat
    EXPECT_EQ(CheckedOf(1050, 1059), std::vector<int>{1059});
    EXPECT_EQ(CheckedOf(1025, 1027), std::vector<int>{1025});
    Act(1014); // photo frame on: its remembered frame, Cloud
    EXPECT_EQ(camera_->value(KMPROP_EFFECT, 0), 101);
    EXPECT_EQ(CheckedOf(1050, 1059), std::vector<int>{1050});
    EXPECT_EQ(CheckedOf(1025, 1027), std::vector<int>{1025});
    EXPECT_EQ(CheckedOf(1015, 1023), std::vector<int>{1015});
    EXPECT_TRUE(Enabled(1015) && Enabled(1064));
}

TEST_F(TarvpageFrame, AFaceCodeOutsideTheListSelectsNoButtonAndEnableStaysHidden) {
    camera_->set_value(KMPROP_EFFECT, 0x10109000, 0);
    Open();
    EXPECT_TRUE(CheckedOf(1050, 1059).empty());
    EXPECT_FALSE(Control(1061)->IsShown());
    ui::SendMessage(PageWindow(2), WM_KM_REFRESH);
    EXPECT_FALSE(Control(1061)->IsShown());
    EXPECT_TRUE(Records().empty()) << "a refresh sends nothing";
}

TEST_F(TarvpageFrame, CapabilityBitsDisableFaceFunctionsOrPhotoFrames) {
    camera_->set_value(KMPROP_EFFECT, 2, 3);
    camera_->set_capability_bits(0x30);
    Open();
    for (int id : {1025, 1026, 1027, 1029, 1030, 1031, 1032, 1033, 1034, 1035, 1036, 1037,
                   1038, 1039, 1040, 1060, 1062, 1063, 1050, 1051, 1055, 1059, 1061})
        EXPECT_FALSE(Enabled(id)) << id;
    for (int id : {1024, 1003, 1013, 1014})
        EXPECT_TRUE(Enabled(id)) << id;
    frame_.reset();

    camera_->set_capability_bits(0x01);
    camera_->set_value(KMPROP_EFFECT, 101, 0);
    Open();
    for (int id : {1014, 1015, 1019, 1023, 1064})
        EXPECT_FALSE(Enabled(id)) << id;
    EXPECT_FALSE(Checked(1014));
    for (int id : {1024, 1003, 1013, 1025, 1050})
        EXPECT_TRUE(Enabled(id)) << id;
    Act(1008); // Relief still goes to the camera
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 1, 3}}));
}

TEST_F(TarvpageFrame, ARefusedZoomInDisablesPlusUntilTheNextStep) {
    camera_->set_value(KMPROP_EFFECT, 0x10107001, 0);
    Open();
    EXPECT_TRUE(Enabled(1034));
    EXPECT_FALSE(Enabled(1035)) << "zoom out starts not accepted";
    camera_->set_status_answer(KMPROP_ZOOM_LEVEL, 0);
    Act(1034);
    EXPECT_FALSE(Enabled(1034));
    EXPECT_TRUE(Enabled(1035));
    EXPECT_EQ(camera_->value(KMPROP_ZOOM_LEVEL), 0);
    camera_->set_status_answer(KMPROP_ZOOM_LEVEL, 1);
    Act(1031); // Left
    EXPECT_TRUE(Enabled(1034));
    camera_->clear_log();
    Act(1034);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 40, 1, 0}, {G, 40, 0, 0}}))
        << "the refused step did not count";
}

TEST_F(TarvpageFrame, TheCornerListAndTheSpeedFieldFollowTheCode) {
    camera_->set_value(KMPROP_EFFECT, 0x1010604D, 0); // speed 5, inset upper left, no line
    Open();
    auto* corners = dynamic_cast<wxChoice*>(Control(1039));
    ASSERT_NE(corners, nullptr);
    EXPECT_EQ(corners->GetStringSelection(), L"왼쪽 위");
    EXPECT_EQ(dynamic_cast<wxTextCtrl*>(Control(1036))->GetValue(), "5");
    EXPECT_FALSE(Checked(1040));
    // The list's own choice: lower right, given as the item's value.
    frame_->Select(1);
    corners->SetSelection(3);
    wxCommandEvent choose(wxEVT_CHOICE, 1039);
    choose.SetEventObject(corners);
    choose.SetInt(3);
    corners->ProcessWindowEvent(choose);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 0x10106045, 0}}));
    EXPECT_EQ(corners->GetStringSelection(), L"오른쪽 아래");
}

TEST_F(TarvpageFrame, DemonstrationRunsNineteenTicksAndRestoresTheSettings) {
    camera_->set_value(KMPROP_EFFECT, 102, 0); // frame Player
    camera_->set_value(KMPROP_EFFECT, 2, 3);   // special Negative
    Open();
    Act(1065);
    EXPECT_EQ(Control(1065)->GetLabel(), L"멈춤");
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 0, 0}}));
    camera_->clear_log();
    clock_.Advance(1500 * 18);
    const std::vector<Rec> run = {
        {S, 42, 3, 3},   {S, 42, 2, 3},   {S, 42, 301, 3}, {S, 42, 117, 3}, {S, 42, 1, 3},
        {S, 42, 124, 3}, {S, 42, 120, 3}, {S, 42, 4, 3},   {S, 42, 119, 3}, {S, 42, 101, 0},
        {S, 42, 107, 0}, {S, 42, 103, 0}, {S, 42, 102, 0}, {S, 42, 106, 0}, {S, 42, 104, 0},
        {S, 42, 105, 0}, {S, 42, 108, 0}, {S, 42, 109, 0}};
    EXPECT_EQ(Records(), run);
    EXPECT_EQ(CheckedOf(1015, 1023), std::vector<int>{1023});
    camera_->clear_log();
    clock_.Advance(1500);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 102, 0}, {S, 42, 2, 3}}));
    EXPECT_EQ(Control(1065)->GetLabel(), L"시연");
    EXPECT_FALSE(ui::HasTimer(PageWindow(0), 1));
    EXPECT_EQ(CheckedOf(1015, 1023), std::vector<int>{1020}) << "Player again";
    EXPECT_EQ(CheckedOf(1003, 1013), std::vector<int>{1004}) << "Negative again";
}

TEST_F(TarvpageFrame, ARunStoppedByTheButtonResumesWhereItStopped) {
    Open();
    Act(1065);
    clock_.Advance(1500 * 3);
    Act(1065);
    EXPECT_EQ(Control(1065)->GetLabel(), L"시연");
    EXPECT_EQ(Records().back(), (Rec{S, 42, 0, 3})) << "special effect was off";
    camera_->clear_log();
    clock_.Advance(1500 * 4);
    EXPECT_TRUE(Records().empty()) << "the timer is gone";
    Act(1065);
    camera_->clear_log();
    clock_.Advance(1500);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 117, 3}})) << "the fourth entry, Canvas";
}

TEST_F(TarvpageFrame, ClosingTheFrameDuringADemonstrationRestoresTheSettings) {
    camera_->set_value(KMPROP_EFFECT, 105, 0);
    Open();
    Act(1065);
    clock_.Advance(1500 * 2);
    frame_->Close(false);
    EXPECT_EQ(camera_->value(KMPROP_EFFECT, 0), 105);
    EXPECT_EQ(camera_->value(KMPROP_EFFECT, 3), 0);
    camera_->clear_log();
    clock_.Advance(1500 * 5);
    EXPECT_TRUE(Records().empty());
}

TEST_F(TarvpageFrame, APageWindowDestroyedDuringADemonstrationRestoresTheSettings) {
    camera_->set_value(KMPROP_EFFECT, 106, 0);
    camera_->set_value(KMPROP_EFFECT, 119, 3);
    Open();
    Act(1065);
    clock_.Advance(1500 * 3);
    // A host that takes the windows down before it deactivates the page.
    ui::WindowFromHandle(PageWindow(0))->Destroy();
    EXPECT_EQ(camera_->value(KMPROP_EFFECT, 0), 106);
    EXPECT_EQ(camera_->value(KMPROP_EFFECT, 3), 119);
    camera_->clear_log();
    clock_.Advance(1500 * 5);
    frame_->Close(true);
    EXPECT_TRUE(Records().empty());
}

TEST_F(TarvpageFrame, LoadFrameRunsTheEditorAndTakesTheUserFrame) {
    InstallFrameEditor();
    std::ofstream(resources_ / "UserImage.ini") << "[Image_Para]\nImagePara_8=1,1,1,\n";
    camera_->set_value(KMPROP_EFFECT, 101, 0);
    Open();
    Act(1064);
    ASSERT_TRUE(WaitFor([&] { return !camera_->log().empty(); }));
    PumpEvents();
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 109, 1}}));
    EXPECT_EQ(camera_->payload(), Payload({42, 43, 44, 45}));
    EXPECT_EQ(CheckedOf(1015, 1023), std::vector<int>{1023});
    char handle[32] = {};
    GetPrivateProfileStringA("Driver Page", "WindowHandle", "", handle, sizeof handle,
                             (resources_ / "DriverPage.ini").c_str());
    EXPECT_STRNE(handle, "");
    EXPECT_EQ(std::string(handle).find_first_not_of("0123456789abcdef"), std::string::npos);

    // Cancelled: nothing changes.
    fs::remove(resources_ / "UserImage.ini");
    setenv("QK_FRAME_EDITOR_ANSWER", "cancel", 1);
    camera_->clear_log();
    Act(1064);
    WaitFor([] { return false; }, 15);
    EXPECT_TRUE(Records().empty());
    EXPECT_FALSE(fs::exists(resources_ / "UserImage.ini"));
}

TEST_F(TarvpageFrame, WithoutAUserFrameAtActivationTheShippedParametersAreTaken) {
    InstallFrameEditor();
    camera_->set_value(KMPROP_EFFECT, 101, 0);
    Open();
    Act(1064);
    ASSERT_TRUE(WaitFor([&] { return !camera_->log().empty(); }));
    EXPECT_EQ(camera_->payload(), Payload({7, 8, 9}));
}

TEST_F(TarvpageFrame, MissingFilesAreToldOrIgnored) {
    fs::remove(resources_ / "KMImage.ini");
    Open();
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "no *image.ini");
    EXPECT_EQ(camera_->payload(), std::vector<uint8_t>(32, 0));
    // No editor: Load Frame does nothing.
    camera_->set_value(KMPROP_EFFECT, 101, 0);
    Open();
    Act(1064);
    EXPECT_TRUE(Records().empty());
    EXPECT_FALSE(fs::exists(resources_ / "DriverPage.ini"));
}

TEST_F(TarvpageFrame, TextsAndTabTitlesAreTranslated) {
    Open();
    EXPECT_EQ(frame_->Sheet()->GetPageText(0), L"기능");
    EXPECT_EQ(frame_->Sheet()->GetPageText(1), L"얼굴 따라가기");
    EXPECT_EQ(frame_->Sheet()->GetPageText(2), L"Face Effect") << "no key: English";
    EXPECT_EQ(Control(1014)->GetLabel(), L"사진 틀");
    EXPECT_EQ(Control(1065)->GetLabel(), L"시연");
    EXPECT_EQ(Control(1057)->GetLabel(), L"가면");
    EXPECT_EQ(Control(1060)->GetLabel(), L"Tracking Speed") << "an empty value keeps English";
    auto* corners = dynamic_cast<wxChoice*>(Control(1039));
    EXPECT_EQ(corners->GetString(0), L"왼쪽 위");
    EXPECT_EQ(corners->GetString(1), L"Upper right");
    EXPECT_EQ(intptr_t(corners->GetClientData(0)), 1);
    EXPECT_EQ(intptr_t(corners->GetClientData(3)), 4);
    // The step buttons carry the module's icons and keep their texts.
    for (int id = 1029; id <= 1035; ++id) {
        auto* button = dynamic_cast<wxButton*>(Control(id));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->GetBitmap().IsOk()) << id;
    }
    EXPECT_EQ(Control(1029)->GetLabel(), L"Up");
}

TEST_F(TarvpageFrame, PagesReachTheSheetAsTheParentOfTheirParent) {
    Open();
    const HWND feature = PageWindow(0);
    wxWindow* sheet_window = ui::WindowFromHandle(feature)->GetParent()->GetParent();
    ASSERT_EQ(sheet_window, frame_->Sheet());
    const HWND sheet = ui::HandleOf(sheet_window);
    int pages = 0;
    for (wxWindow* container : sheet_window->GetChildren())
        for (wxWindow* page : container->GetChildren())
            pages += page == ui::WindowFromHandle(PageWindow(0)) ||
                     page == ui::WindowFromHandle(PageWindow(1)) ||
                     page == ui::WindowFromHandle(PageWindow(2));
    EXPECT_EQ(pages, 3);

    const HWND tabs = reinterpret_cast<HWND>(ui::SendMessage(sheet, ui::PSM_GETTABCONTROL));
    EXPECT_EQ(tabs, sheet);
    EXPECT_EQ(ui::SendMessage(tabs, ui::TCM_GETITEMCOUNT), 3);
    wchar_t text[40] = L"?";
    ui::TCITEMW item{ui::TCIF_TEXT, 0, 0, text, 40, 0, 0};
    EXPECT_EQ(ui::SendMessage(tabs, ui::TCM_GETITEMW, 1, LPARAM(&item)), TRUE);
    EXPECT_STREQ(text, L"얼굴 따라가기");
    item.cchTextMax = 4;
    ui::SendMessage(tabs, ui::TCM_GETITEMW, 1, LPARAM(&item));
    EXPECT_STREQ(text, L"얼굴 ");
    EXPECT_EQ(ui::SendMessage(tabs, ui::TCM_GETITEMW, 3, LPARAM(&item)), FALSE);

    // A removed page is closed as the frame would close it; the others keep the camera.
    const HWND face = PageWindow(2);
    ui::SendMessage(sheet, ui::PSM_REMOVEPAGE, 2);
    EXPECT_EQ(frame_->PageCount(), 2);
    EXPECT_EQ(ui::SendMessage(tabs, ui::TCM_GETITEMCOUNT), 2);
    EXPECT_FALSE(ui::IsWindow(face));
    Act(1026);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 0x10107001, 0}, {G, 40, 0, 0}}));
    EXPECT_EQ(CheckedOf(1025, 1027), std::vector<int>{1026});

    wxWindow* apply = frame_->Dialog()->FindWindow(wxID_APPLY);
    EXPECT_FALSE(apply->IsEnabled());
    ui::SendMessage(sheet, ui::PSM_CHANGED, WPARAM(feature));
    EXPECT_TRUE(apply->IsEnabled());
    ui::SendMessage(sheet, ui::PSM_UNCHANGED, WPARAM(feature));
    EXPECT_FALSE(apply->IsEnabled());
    EXPECT_EQ(ui::SendMessage(sheet, ui::PSM_RECALCPAGESIZES), TRUE);
}

TEST_F(TarvpageFrame, TheModalFrameRunsUntilOkAndLeavesNothingBehind) {
    camera_->set_value(KMPROP_EFFECT, 0x10101001, 0);
    IUnknown* filter = static_cast<IKMControl*>(camera_.get());
    const CLSID pages[] = {kFeature, kPanTilt, kFaceEffect, CLSID_KMControl};
    bool pressed = false;
    wxTheApp->CallAfter([&] {
        for (wxWindow* top : wxTopLevelWindows) {
            auto* dialog = dynamic_cast<wxDialog*>(top);
            if (!dialog || !dialog->IsModal())
                continue;
            auto* notebook = dynamic_cast<wxNotebook*>(dialog->GetChildren().front());
            EXPECT_EQ(notebook->GetPageCount(), 3u) << "a class that is no page is left out";
            wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
            ok.SetEventObject(dialog->FindWindow(wxID_OK));
            dialog->FindWindow(wxID_OK)->ProcessWindowEvent(ok);
            pressed = true;
        }
    });
    EXPECT_EQ(ui::OleCreatePropertyFrame(nullptr, 0, 0, L"KM518", 1, &filter, 4, pages), S_OK);
    EXPECT_TRUE(pressed);
    PumpEvents();
    // Every page let go of the camera: only this test's reference is left.
    camera_->AddRef();
    EXPECT_EQ(camera_->Release(), 1u);
    EXPECT_EQ(ui::OleCreatePropertyFrame(nullptr, 0, 0, L"KM518", 1, &filter, 0, pages),
              E_INVALIDARG);
}

TEST_F(TarvpageFrame, AfterEightOpeningsThePagesStillRefreshEachOther) {
    for (int i = 0; i < 8; ++i)
        Open();
    EXPECT_EQ(CheckedOf(1050, 1059), std::vector<int>{1050});
    Act(1026);
    Act(1053);
    EXPECT_EQ(CheckedOf(1025, 1027), std::vector<int>{1025});
    EXPECT_EQ(CheckedOf(1050, 1059), std::vector<int>{1053});
    Act(1027);
    EXPECT_EQ(CheckedOf(1050, 1059), std::vector<int>{1050});
    EXPECT_EQ(CheckedOf(1025, 1027), std::vector<int>{1027});
}

// The walk over a window of real controls, outside any page.
TEST(WindowTranslation, TextsItemsAndMenusOnRealControls) {
    std::string pattern = "/tmp/window_walk_XXXXXX";
    const fs::path root = mkdtemp(pattern.data());
    std::ofstream(root / "walk.lrc") << "[PAGE]\nTitle=제목\nFirst=첫째\nEmpty=\nOne=하나\n"
                                        "Two=둘\nFile=파일\nOpen=열기\nRecent=최근\nOld=옛\n"
                                        "[OTHER]\nSecond=둘째\n";
    PageTextTranslatorW translator;
    translator.set_file(profile::FromUtf8((root / "walk.lrc").string()));

    auto* frame = new wxFrame(nullptr, wxID_ANY, "Title");
    auto* two_lines = new wxStaticText(frame, 1, "First\nSecond");
    auto* empty_value = new wxButton(frame, 2, "Empty");
    auto* combo = new wxChoice(frame, 3);
    combo->Append("One", reinterpret_cast<void*>(intptr_t(11)));
    combo->Append("Two", reinterpret_cast<void*>(intptr_t(22)));
    combo->SetSelection(1);
    auto* empty_combo = new wxComboBox(frame, 4, "One");
    auto* list = new wxListBox(frame, 5);
    list->Append("Two");
    auto* bar = new wxMenuBar;
    auto* file = new wxMenu;
    file->Append(101, "Open");
    file->AppendSeparator();
    auto* recent = new wxMenu;
    recent->Append(102, "Old");
    file->AppendSubMenu(recent, "Recent");
    bar->Append(file, "File");
    frame->SetMenuBar(bar);

    TranslateWindow(translator, frame, L"PAGE");
    EXPECT_EQ(frame->GetTitle(), L"제목");
    EXPECT_EQ(two_lines->GetLabel(), L"첫째\nSecond") << "the second line's key is elsewhere";
    EXPECT_EQ(empty_value->GetLabel(), L"Empty");
    EXPECT_EQ(combo->GetString(0), L"하나");
    EXPECT_EQ(combo->GetString(1), L"둘");
    EXPECT_EQ(combo->GetSelection(), 1);
    EXPECT_EQ(intptr_t(combo->GetClientData(0)), 11);
    EXPECT_EQ(intptr_t(combo->GetClientData(1)), 22);
    EXPECT_EQ(empty_combo->GetValue(), L"하나") << "no items: its text";
    EXPECT_EQ(list->GetString(0), L"둘");
    EXPECT_EQ(list->GetSelection(), wxNOT_FOUND) << "no selection stays none";
    EXPECT_EQ(bar->GetMenuLabel(0), L"파일");
    EXPECT_EQ(file->FindItem(101)->GetItemLabel(), L"열기");
    EXPECT_TRUE(file->FindItemByPosition(1)->IsSeparator());
    wxMenuItem* sub = file->FindItemByPosition(2);
    EXPECT_EQ(sub->GetItemLabel(), L"최근");
    ASSERT_EQ(sub->GetSubMenu(), recent) << "the entry keeps its submenu";
    EXPECT_EQ(recent->FindItem(102)->GetItemLabel(), L"옛");
    delete frame;
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

} // namespace
