// The older module's pages as hosts show them: in the property frame by class id, and in the
// settings dialog of the Video-for-Windows mapper through the module's extension. Controls are
// driven by real input on a virtual X server; the camera's control object is simulated.

#include "page_test_support.h"

#include <platform/com.h>
#include <platform/com_classes.h>
#include <platform/km_control.h>
#include <platform/profile.h>
#include <platform/registry.h>
#include <platform/sim_km_control.h>
#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/property_frame.h>
#include <platform/ui/property_sheet_page.h>
#include <platform/ui/registered_messages.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_window.h>

#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using page_test::Action;
using page_test::G;
using page_test::Rec;
using page_test::S;
using test_support::PumpEvents;

namespace {

constexpr CLSID kColor = {
    0x69B83261, 0x5AC2, 0x11D8, {0xAD, 0xAF, 0x00, 0x06, 0x5B, 0x37, 0xCF, 0x9A}};
constexpr CLSID kCamera = {
    0x69B83262, 0x5AC2, 0x11D8, {0xAD, 0xAF, 0x00, 0x06, 0x5B, 0x37, 0xCF, 0x9A}};
constexpr CLSID kFeature = {
    0x6F718050, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}};
constexpr CLSID kFaceTracking = {
    0x6F718053, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}};
constexpr CLSID kFaceEffect = {
    0x6F718054, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}};

constexpr UINT WM_KM_REFRESH = WM_USER + 108;
constexpr int32_t kYUY2 = 0x32595559;
constexpr int32_t kMJPG = 0x47504A4D;

const char* kLanguageFile = "[KMCOLORPROPERTY_1042]\n"
                            "Default=기본값\n"
                            "Camera is working properly.=카메라 정상\n"
                            "[KMCAMERAPROPERTY_1042]\n"
                            "Vertical=세로\n"
                            "[KMPANTILTPROPERTY_1042]\n"
                            "Face Tracking=얼굴 추적\n"
                            "Lower right=오른쪽 아래\n"
                            "[KMFEATUREPROPERTY_1042]\n"
                            "Cloud=구름\n"
                            "Demo=시연\n"
                            "Stop=멈춤\n"
                            "[KMFaceEffectPROPERTY_1042]\n"
                            "Mask=가면\n";

// The 124 bytes of a settings file from its words.
std::string FileBytes(const std::vector<int32_t>& words, size_t size = 124) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < words.size() && 4 * i + 4 <= size; ++i)
        std::memcpy(bytes.data() + 4 * i, &words[i], 4);
    return bytes;
}

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A camera that keeps its effect when it refuses one, where the simulated camera stores it.
class RefusingCamera final : public ComObject<IKMControl> {
public:
    explicit RefusingCamera(SimKMControl* sim) : sim_(sim) {}
    bool refuse_effects = false;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IKMControl) {
            *ppv = static_cast<IKMControl*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT SetDeviceChannel(void* channel) override { return sim_->SetDeviceChannel(channel); }
    HRESULT SendCommand(ULONG size, KMControlCommand* c) override {
        if (refuse_effects && c->Operation == kKMControlSet && c->PropertyId == KMPROP_EFFECT) {
            c->Status = 0;
            return S_OK;
        }
        return sim_->SendCommand(size, c);
    }
    HRESULT Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override {
        return E_NOTIMPL;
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

private:
    SimKMControl* sim_;
};

struct ControlCase {
    const char* name;
    int id;
    std::vector<Rec> records;
    Action action = Action::Click;
};

// Controls used one after the other on a page opened over one effect code.
struct ControlRun {
    int32_t code;
    std::vector<ControlCase> steps;
};

class TarvexPages : public page_test::ModuleFrameTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            LoadModule(TARVEX_MODULE, fs::path("TWAIN_32") / "km518" / "km518.lrc", kLanguageFile));
        camera_->set_value(KMPROP_FRAME_WIDTH, 352);
        camera_->set_value(KMPROP_VIDEO_FORMAT, kYUY2);
        ui::SetFileDialogSink(&files_);
    }

    void TearDown() override {
        ModuleFrameTest::TearDown();
        ui::SetFileDialogSink(nullptr);
    }

    // The older driver's device as the system lists it, with or without its upper filter.
    void AddDevice(bool upper_filters) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                                  "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0AC8&PID_0302\\0001",
                                  0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const char service[] = "usbKM520";
        RegSetValueExA(key, "Service", 0, REG_SZ, reinterpret_cast<const BYTE*>(service),
                       sizeof service);
        if (upper_filters) {
            const char filters[] = "KMFilter\0";
            RegSetValueExA(key, "UpperFilters", 0, REG_MULTI_SZ,
                           reinterpret_cast<const BYTE*>(filters), sizeof filters);
        }
        RegCloseKey(key);
    }

    // Opens the frame over the camera and shows every page once; the first page last.
    void Open(const std::vector<CLSID>& pages, IUnknown* filter = nullptr) {
        frame_.reset();
        PumpEvents();
        if (!filter)
            filter = static_cast<IKMControl*>(camera_.get());
        frame_ = std::make_unique<ui::PropertyFrame>(nullptr, L"KM704",
                                                     std::vector<IUnknown*>{filter}, pages);
        ASSERT_TRUE(frame_->Ok());
        for (int i = frame_->PageCount() - 1; i >= 0; --i)
            frame_->Select(i);
        frame_->Dialog()->SetPosition(wxPoint(0, 0));
        PumpEvents();
        camera_->clear_log();
    }

    std::vector<std::wstring> Tabs() const {
        std::vector<std::wstring> tabs;
        for (size_t i = 0; i < frame_->Sheet()->GetPageCount(); ++i)
            tabs.push_back(frame_->Sheet()->GetPageText(i).ToStdWstring());
        return tabs;
    }

    int PageIndex(const std::wstring& tab) const {
        for (size_t i = 0; i < frame_->Sheet()->GetPageCount(); ++i)
            if (frame_->Sheet()->GetPageText(i) == tab)
                return int(i);
        return -1;
    }

    wxWindow* Control(int page, int id) const {
        wxWindow* container = frame_->Container(page);
        return container ? container->FindWindow(id) : nullptr;
    }
    wxWindow* PageWindow(int page) const {
        wxWindow* container = frame_->Container(page);
        return container && !container->GetChildren().empty() ? container->GetChildren().front()
                                                              : nullptr;
    }
    bool Checked(int page, int id) const { return page_test::IsChecked(Control(page, id)); }
    std::wstring Text(int page, int id) const {
        wxWindow* w = Control(page, id);
        if (auto* field = dynamic_cast<wxTextCtrl*>(w))
            return field->GetValue().ToStdWstring();
        return w ? w->GetLabel().ToStdWstring() : L"";
    }
    int CheckedCount(int page, int first, int last) const {
        int n = 0;
        for (int id = first; id <= last; ++id)
            n += Checked(page, id);
        return n;
    }
    int Slider(int page, int id) const {
        auto* slider = dynamic_cast<wxSlider*>(Control(page, id));
        return slider ? slider->GetValue() : -1;
    }

    void Act(int page, int id, Action action = Action::Click) {
        ActOn(page, id, Control(page, id), action);
    }
    // Load and Save As: done once the file dialog was asked for.
    void ActOnFile(int page, int id) {
        const size_t asked = files_.Requests().size();
        ActOn(page, id, Control(page, id), Action::Click,
              [&] { return files_.Requests().size() > asked; });
    }

    // The control's own command, for the hidden controls a user cannot reach.
    void Command(int page, int id, wxEventType type) {
        wxWindow* w = Control(page, id);
        ASSERT_NE(w, nullptr) << id;
        if (auto* box = dynamic_cast<wxCheckBox*>(w))
            box->SetValue(!box->GetValue());
        wxCommandEvent event(type, id);
        event.SetEventObject(w);
        w->ProcessWindowEvent(event);
    }

    // Opens the page over the run's code and uses its controls in turn, each sending exactly
    // its records.
    void RunControls(const CLSID& page, const ControlRun& run) {
        camera_->set_value(KMPROP_EFFECT, run.code);
        Open({page});
        for (const ControlCase& c : run.steps) {
            SCOPED_TRACE(c.name);
            camera_->clear_log();
            ASSERT_TRUE(Control(0, c.id)->IsThisEnabled());
            Act(0, c.id, c.action);
            EXPECT_EQ(Records(), c.records);
        }
    }
    std::vector<uint32_t> Properties() const {
        std::vector<uint32_t> ids;
        for (const Rec& r : Records())
            ids.push_back(r.property);
        return ids;
    }
    // The records that set something, in order.
    std::vector<Rec> Sets() const {
        std::vector<Rec> sets;
        for (const Rec& r : Records())
            if (r.operation == S)
                sets.push_back(r);
        return sets;
    }

    ui::ScriptedFileDialogs files_;
};

const std::vector<CLSID> kAllPages = {kColor, kCamera, kFeature, kFaceTracking, kFaceEffect};

// Tab filtering

enum class Device { None, WithFilters, WithoutFilters };

struct TabCase {
    const char* name;
    int32_t width;
    int32_t format;
    Device device;
    std::vector<std::wstring> tabs;
};

TEST_F(TarvexPages, TheColorPageKeepsOnlyTheTabsTheCameraCanServe) {
    const std::vector<std::wstring> all = {L"Color", L"Camera", L"얼굴 추적", L"Face Effect"};
    const std::vector<std::wstring> settings = {L"Color", L"Camera"};
    const TabCase cases[] = {
        {"352 keeps the face tabs", 352, kYUY2, Device::WithFilters, all},
        {"640 removes them", 640, kYUY2, Device::WithFilters, settings},
        {"1600 removes them", 1600, kYUY2, Device::WithFilters, settings},
        {"720 removes them", 720, kYUY2, Device::WithFilters, settings},
        {"I420", 352, 0x30323449, Device::WithFilters, all},
        {"RGB24", 352, int32_t(0xE436EB7D), Device::WithFilters, all},
        {"Motion-JPEG", 352, kMJPG, Device::WithFilters, settings},
        {"no upper filter", 352, kYUY2, Device::WithoutFilters, settings},
        {"no such device", 352, kYUY2, Device::None, settings},
    };
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.name);
        RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum");
        if (c.device != Device::None)
            AddDevice(c.device == Device::WithFilters);
        camera_->set_value(KMPROP_FRAME_WIDTH, c.width);
        camera_->set_value(KMPROP_VIDEO_FORMAT, c.format);
        Open(kAllPages);
        // "Feature" goes whatever the camera: the older Feature page never shows beside Color.
        EXPECT_EQ(Tabs(), c.tabs);
        frame_.reset();
    }
}

TEST_F(TarvexPages, AnUnknownWidthDisablesTheSettingsPages) {
    camera_->set_value(KMPROP_FRAME_WIDTH, 720);
    Open({kColor, kCamera});
    // Color: every control disabled, yet its values and translated texts are shown.
    for (int id : {1008, 1010, 1026, 1014, 1024, 1018, 1040, 1041})
        EXPECT_FALSE(Control(0, id)->IsThisEnabled()) << id;
    EXPECT_EQ(Text(0, 1009), L"20");
    EXPECT_EQ(Slider(0, 1008), 20);
    EXPECT_EQ(Text(0, 1018), L"기본값");
    EXPECT_EQ(Text(0, 1039), L"카메라 정상");
    // Camera: disabled and left as built, not even read.
    for (int id : {1042, 1039, 1043, 1013, 1014, 1056, 1044, 1045, 1048, 1053, 1022})
        EXPECT_FALSE(Control(1, id)->IsThisEnabled()) << id;
    EXPECT_EQ(Text(1, 1045), L"Vertical");
    EXPECT_FALSE(Checked(1, 1043));
}

TEST_F(TarvexPages, TheOlderFeaturePageIsDisabledAt1600) {
    camera_->set_value(KMPROP_FRAME_WIDTH, 1600);
    Open({kFeature});
    for (int id : {1010, 1015, 1025, 1032, 1077, 1086})
        EXPECT_FALSE(Control(0, id)->IsThisEnabled()) << id;
    EXPECT_EQ(Text(0, 1025), L"Cloud") << "untranslated";
    frame_.reset();
    camera_->set_value(KMPROP_FRAME_WIDTH, 1280);
    Open({kFeature});
    EXPECT_TRUE(Control(0, 1025)->IsThisEnabled());
    EXPECT_EQ(Text(0, 1025), L"구름");
}

// Sliders

TEST_F(TarvexPages, ASliderSendsOnceWhereAKeyOrADragLeavesIt) {
    Open({kColor});
    auto* slider = dynamic_cast<wxSlider*>(Control(0, 1008));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetMin(), 1);
    EXPECT_EQ(slider->GetMax(), 40);
    EXPECT_EQ(slider->GetValue(), 20);

    // A key: one step, one record with the new position, and the number follows.
    slider->SetFocus();
    PumpEvents();
    wxUIActionSimulator sim;
    size_t before = camera_->log().size();
    sim.Char(WXK_RIGHT);
    page_test::Settle(*camera_.get(), before);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, KMPROP_BRIGHTNESS, 21, 0}}));
    EXPECT_EQ(Text(0, 1009), L"21");

    // A drag: nothing while the thumb moves, one record where it is let go.
    camera_->clear_log();
    const wxRect r = slider->GetScreenRect();
    const int thumb = r.x + 12 + (r.width - 24) * (slider->GetValue() - 1) / 39;
    sim.MouseMove(thumb, r.y + r.height / 2);
    PumpEvents();
    sim.MouseDown();
    PumpEvents();
    for (int dx = 10; dx <= 60; dx += 10) {
        sim.MouseMove(thumb + dx, r.y + r.height / 2);
        PumpEvents();
    }
    EXPECT_TRUE(Records().empty()) << "tracking sends nothing";
    before = camera_->log().size();
    sim.MouseUp();
    page_test::Settle(*camera_.get(), before);
    ASSERT_EQ(Records().size(), 1u);
    EXPECT_EQ(Records()[0].property, KMPROP_BRIGHTNESS);
    EXPECT_EQ(Records()[0].value, slider->GetValue());
    EXPECT_GT(slider->GetValue(), 21);
    EXPECT_EQ(Text(0, 1009), std::to_wstring(slider->GetValue()));
}

// The numbers beside the sliders only show: neither Tab nor a click puts the keyboard in them.
// Ctrl+Tab and Ctrl+Page Down change the page wherever the focus is, as Ctrl+Shift+Tab and
// Ctrl+Page Up go back, and a focused slider is not moved by them.
TEST_F(TarvexPages, TheNumbersOnlyShowAndTheCtrlKeysChangeThePage) {
    Open({kColor, kCamera});
    auto* brightness = dynamic_cast<wxSlider*>(Control(0, 1008));
    ASSERT_NE(brightness, nullptr);
    frame_->Dialog()->Raise();
    brightness->SetFocus();
    ASSERT_TRUE(test_support::PumpUntil([&] { return brightness->HasFocus(); }));
    wxUIActionSimulator sim;
    sim.Char(WXK_TAB);
    wxWindow* contrast = Control(0, 1010);
    EXPECT_TRUE(test_support::PumpUntil([&] { return contrast->HasFocus(); }))
        << "Tab passes the number beside the slider";
    wxWindow* number = Control(0, 1009);
    const wxRect field = number->GetScreenRect();
    sim.MouseMove(field.GetPosition() + field.GetSize() / 2);
    sim.MouseClick();
    PumpEvents();
    EXPECT_FALSE(number->HasFocus());
    EXPECT_TRUE(contrast->HasFocus());

    brightness->SetFocus();
    ASSERT_TRUE(test_support::PumpUntil([&] { return brightness->HasFocus(); }));
    const struct {
        int key, modifiers, page;
    } steps[] = {
        {WXK_PAGEDOWN, wxMOD_CONTROL, 1}, // from the slider, which stays where it was
        {WXK_PAGEUP, wxMOD_CONTROL, 0},
        {WXK_TAB, wxMOD_CONTROL, 1},
        {WXK_TAB, wxMOD_CONTROL, 0}, // round to the first again
        {WXK_TAB, wxMOD_CONTROL | wxMOD_SHIFT, 1},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.key);
        sim.Char(step.key, step.modifiers);
        EXPECT_TRUE(
            test_support::PumpUntil([&] { return frame_->Sheet()->GetSelection() == step.page; }));
    }
    EXPECT_EQ(brightness->GetValue(), 20);
    EXPECT_EQ(Text(0, 1009), L"20");
}

// Camera page commands

TEST_F(TarvexPages, EachCameraControlSendsExactlyItsRecords) {
    camera_->set_value(KMPROP_AUTO_BALANCE, 0);
    camera_->set_value(KMPROP_AUTO_EXPOSURE, 0);
    camera_->set_value(KMPROP_EXPOSURE, 300);
    camera_->set_value(KMPROP_FOCUS, 77);
    const std::vector<ControlCase> cases = {
        {"balance automatic", 1042, {{S, 13, 1, 0}}},
        {"exposure automatic", 1043, {{S, 14, 1, 0}}},
        {"mirror horizontally", 1044, {{S, 15, 1, 0}}},
        {"mirror vertically", 1045, {{S, 16, 1, 0}}, Action::SpaceKey},
        {"outdoor", 1048, {{S, 7, 0, 0}}},
        {"60Hz", 1050, {{S, 7, 2, 0}}},
        {"lamp flashing", 1054, {{S, 19, 1, 0}}},
        {"lamp off", 1055, {{S, 19, 0, 0}}},
        {"focus once", 1056, {{S, 26, 77, 1}}},
    };
    RunControls(kCamera, {0x10100000, cases});
}

TEST_F(TarvexPages, SwitchingAutomaticOffReadsAndSendsTheCameraValues) {
    camera_->set_value(KMPROP_BALANCE_CYAN_RED, 11);
    camera_->set_value(KMPROP_BALANCE_MAGENTA_GREEN, 22);
    camera_->set_value(KMPROP_BALANCE_YELLOW_BLUE, 33);
    camera_->set_value(KMPROP_EXPOSURE, 900);
    Open({kCamera});
    EXPECT_FALSE(Control(0, 1039)->IsThisEnabled());
    EXPECT_EQ(Slider(0, 1039), 0) << "automatic balance shows 0";
    EXPECT_EQ(Slider(0, 1013), 100) << "automatic exposure shows 100";
    Act(0, 1042);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 13, 0, 0},
                                           {G, 10, 0, 0},
                                           {G, 11, 0, 0},
                                           {G, 12, 0, 0},
                                           {S, 10, 11, 0},
                                           {S, 11, 22, 0},
                                           {S, 12, 33, 0}}));
    EXPECT_TRUE(Control(0, 1039)->IsThisEnabled());
    EXPECT_EQ(Slider(0, 1011), 22);
    camera_->clear_log();
    Act(0, 1043);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 14, 0, 0}, {G, 9, 0, 0}, {S, 9, 900, 0}}));
    EXPECT_EQ(Slider(0, 1013), 900);
}

TEST_F(TarvexPages, FocusSendsItsParamByControl) {
    camera_->set_value(KMPROP_FOCUS, 60);
    Open({kCamera});
    // The hidden automatic box: its state is the Param, and the slider rests at 1.
    Command(0, 1052, wxEVT_CHECKBOX);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 26, 1, 1}}));
    EXPECT_FALSE(Control(0, 1014)->IsThisEnabled());
    Command(0, 1052, wxEVT_CHECKBOX);
    camera_->clear_log();
    // The slider: Param 0.
    Control(0, 1014)->SetFocus();
    PumpEvents();
    wxUIActionSimulator sim;
    sim.Char(WXK_RIGHT);
    page_test::Settle(*camera_.get(), 0);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 26, 2, 0}}));
    // The bandwidth list sends the value of the entry chosen.
    camera_->clear_log();
    auto* list = dynamic_cast<wxChoice*>(Control(0, 1022));
    ASSERT_EQ(list->GetCount(), 8u);
    EXPECT_EQ(list->GetString(7), L"7 (Fastest)");
    list->SetSelection(5);
    Command(0, 1022, wxEVT_CHOICE);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 18, 5, 0}}));
}

// Default, Load and Save As

TEST_F(TarvexPages, DefaultRestoresTheCameraThenEveryPageReadsAgain) {
    Open({kColor, kCamera});
    camera_->set_value(KMPROP_BRIGHTNESS, 33);
    camera_->set_value(KMPROP_MIRROR_VERTICAL, 1);
    camera_->clear_log();
    Act(0, 1018);
    const std::vector<Rec> records = Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().operation, kKMControlRestoreDefaults);
    const std::vector<uint32_t> ids = Properties();
    for (uint32_t property : {KMPROP_BRIGHTNESS, KMPROP_GAMMA, KMPROP_AUTO_EXPOSURE,
                              KMPROP_MIRROR_VERTICAL, KMPROP_USB_BANDWIDTH})
        EXPECT_NE(std::find(ids.begin(), ids.end(), property), ids.end()) << property;
    EXPECT_EQ(Slider(0, 1008), 20);
    EXPECT_EQ(Text(0, 1009), L"20");
    EXPECT_FALSE(Checked(1, 1045)) << "the Camera page read again";
}

TEST_F(TarvexPages, LoadingAFileOfTheWrongSizeSendsNothing) {
    Open({kColor, kCamera});
    for (size_t size : {123u, 125u}) {
        const fs::path file = root_ / ("short" + std::to_string(size) + ".rgf");
        std::ofstream(file, std::ios::binary) << FileBytes({5, 5, 5, 5, 2, 8}, size);
        files_.Answer({file.string()});
        ActOnFile(0, 1040);
        EXPECT_TRUE(Records().empty()) << size;
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(boxes_.Boxes().back().text, "GetFileSize failed!");
        boxes_.Clear();
    }
    EXPECT_EQ(files_.Requests().front().filter, "RGF Files (*.rgf)|*.rgf||");
    EXPECT_EQ(files_.Requests().front().kind, ui::FileDialogKind::Open);
}

TEST_F(TarvexPages, ACameraFileWithAutomaticBalanceSendsNoBalance) {
    Open({kCamera});
    std::vector<int32_t> words(31, 0);
    words[6] = 1;   // automatic exposure
    words[7] = 1;   // automatic balance
    words[8] = 200; // balances that must not be sent
    words[9] = 201;
    words[10] = 202;
    words[12] = 700;
    words[13] = 1;
    words[14] = 0;
    words[15] = 2;
    words[16] = 3;
    words[17] = 1;
    const fs::path file = root_ / "camera.rgf";
    std::ofstream(file, std::ios::binary) << FileBytes(words);
    files_.Answer({file.string()});
    ActOnFile(0, 1040);
    EXPECT_EQ(Sets(), (std::vector<Rec>{{S, 7, 2, 0},
                                        {S, 14, 1, 0},
                                        {S, 13, 1, 0},
                                        {S, 9, 700, 0},
                                        {S, 15, 1, 0},
                                        {S, 16, 0, 0},
                                        {S, 19, 1, 0}}));
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(TarvexPages, SavingRightAfterLoadingKeepsTheReservedBytes) {
    Open({kColor, kCamera});
    // A Color file whose reserved words hold something of their own.
    std::vector<int32_t> color_words = {12, 13, 14, 15, 3, 9};
    for (int32_t i = 6; i < 31; ++i)
        color_words.push_back(0x1000 + i);
    const fs::path color_file = root_ / "colour.rgf";
    std::ofstream(color_file, std::ios::binary) << FileBytes(color_words);
    files_.Answer({color_file.string()});
    ActOnFile(0, 1040);
    EXPECT_EQ(Sets(), (std::vector<Rec>{{S, 6, 12, 0},
                                        {S, 5, 13, 0},
                                        {S, 1, 9, 0},
                                        {S, 2, 14, 0},
                                        {S, 3, 15, 0},
                                        {S, 4, 3, 0}}));
    const fs::path saved = root_ / "again";
    files_.Answer({saved.string()});
    ActOnFile(0, 1041);
    EXPECT_EQ(files_.Requests().back().file_name, "CustomCol.rgf");
    EXPECT_EQ(files_.Requests().back().default_ext, "rgf");
    EXPECT_EQ(ReadBytes(root_ / "again.rgf"), ReadBytes(color_file));

    // The same for a Camera file, whose first words are its reserved ones.
    std::vector<int32_t> camera_words(31, 0x2222);
    // Every value the page saves is one the load sent, the bandwidth aside: it is the camera's.
    const int32_t values[] = {0, 0, 10, 20, 30, 0, 500, 1, 1, 1, 0, 0};
    std::copy(std::begin(values), std::end(values), camera_words.begin() + 6);
    const fs::path camera_file = root_ / "camera.rgf";
    std::ofstream(camera_file, std::ios::binary) << FileBytes(camera_words);
    files_.Answer({camera_file.string()});
    ActOnFile(1, 1040);
    files_.Answer({(root_ / "camera-again.rgf").string()});
    ActOnFile(1, 1041);
    EXPECT_EQ(files_.Requests().back().file_name, "CustomCam.rgf");
    EXPECT_EQ(ReadBytes(root_ / "camera-again.rgf"), ReadBytes(camera_file));
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(TarvexPages, AFileOfTheOtherPageIsRefused) {
    Open({kColor, kCamera});
    // A Color file: its exposure word, reserved there, is 0.
    const fs::path color_file = root_ / "colour.rgf";
    std::ofstream(color_file, std::ios::binary) << FileBytes({12, 13, 14, 15, 3, 9});
    files_.Answer({color_file.string()});
    ActOnFile(1, 1040);
    EXPECT_TRUE(Records().empty());
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "The file does not hold settings for this page.");
    // A Camera file: its brightness word, reserved there, is 0.
    std::vector<int32_t> camera_words(31, 0);
    const int32_t values[] = {0, 1, 10, 20, 30, 0, 500, 1, 1, 1, 4, 0};
    std::copy(std::begin(values), std::end(values), camera_words.begin() + 6);
    const fs::path camera_file = root_ / "camera.rgf";
    std::ofstream(camera_file, std::ios::binary) << FileBytes(camera_words);
    files_.Answer({camera_file.string()});
    ActOnFile(0, 1040);
    EXPECT_TRUE(Records().empty());
    EXPECT_EQ(boxes_.Boxes().size(), 2u);
}

TEST_F(TarvexPages, AFailedSaveSaysSoAndLeavesTheOldFile) {
    Open({kColor});
    files_.Answer({(root_ / "missing" / "folder.rgf").string()});
    ActOnFile(0, 1041);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "File open failed.");
    EXPECT_FALSE(fs::exists(root_ / "missing"));
}

// The older effect pages

TEST_F(TarvexPages, AZoomLevelAboveTenShowsAsZero) {
    camera_->set_value(KMPROP_ZOOM_LEVEL, 12);
    Open({kFeature});
    EXPECT_EQ(Text(0, 1009), L"0");
    EXPECT_FALSE(Control(0, 1009)->IsThisEnabled());
    EXPECT_FALSE(Control(0, 1009)->IsShown());
}

TEST_F(TarvexPages, FeatureButtonsSendTheirCodesOnTheMainLayer) {
    camera_->set_value(KMPROP_EFFECT, 115);
    Open({kFeature});
    EXPECT_TRUE(Checked(0, 1015)) << "RainDrop";
    Act(0, 1010);
    Act(0, 1025);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 0, 0}, {S, 42, 101, 0}}));
}

TEST_F(TarvexPages, AfterTheFrameEditorAnswersTheNextEffectGoesWithParamZero) {
    Open({kFeature});
    const UINT ok = ui::RegisterWindowMessage("WM_SETFRAME_OK");
    std::ofstream(resources_ / "KMImage.ini") << "[Image_Para]\nImagePara_8=1,2,300,4\n";
    ui::SendMessage(ui::HandleOf(PageWindow(0)), ok);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 109, 1}}));
    std::vector<uint8_t> payload(32, 0);
    payload[0] = 1, payload[1] = 2, payload[2] = 44;
    EXPECT_EQ(camera_->payload(), payload);
    EXPECT_TRUE(Checked(0, 1032)) << "UserDefine";
    camera_->clear_log();
    Act(0, 1025);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 101, 0}}));
}

TEST_F(TarvexPages, ADemonstrationRunToItsEndRestoresTheEffectOfItsStart) {
    camera_->set_value(KMPROP_EFFECT, 107);
    Open({kFeature});
    Act(0, 1077);
    EXPECT_EQ(Records(), (std::vector<Rec>{{G, 42, 0, 0}}));
    EXPECT_EQ(Text(0, 1077), L"멈춤");
    // Another page changes the camera meanwhile: the run still ends where it began.
    camera_->set_value(KMPROP_EFFECT, 0x10104002);
    camera_->clear_log();
    clock_.Advance(1500 * 16);
    std::vector<Rec> run;
    for (int32_t code :
         {0, 115, 124, 117, 118, 119, 120, 121, 122, 123, 101, 105, 106, 107, 108, 109})
        run.push_back({S, 42, code, 0});
    EXPECT_EQ(Records(), run);
    EXPECT_TRUE(Checked(0, 1032));
    camera_->clear_log();
    clock_.Advance(1500);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 107, 0}}));
    EXPECT_TRUE(Checked(0, 1030)) << "OrchidPost";
    EXPECT_EQ(Text(0, 1077), L"시연");
    EXPECT_FALSE(ui::HasTimer(ui::HandleOf(PageWindow(0)), 1));
}

TEST_F(TarvexPages, ADemonstrationStoppedByTheButtonLeavesTheLastEffect) {
    Open({kFeature});
    Act(0, 1077);
    clock_.Advance(1500 * 3);
    Act(0, 1077);
    EXPECT_EQ(Records().back(), (Rec{G, 42, 0, 0})) << "TV stays, nothing is sent";
    EXPECT_EQ(camera_->value(KMPROP_EFFECT), 124);
    EXPECT_EQ(Text(0, 1077), L"시연");
    camera_->clear_log();
    clock_.Advance(1500 * 4);
    EXPECT_TRUE(Records().empty()) << "the timer is gone";
    Act(0, 1077);
    camera_->clear_log();
    clock_.Advance(1500);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 117, 0}})) << "the run goes on: Canvas";
}

TEST_F(TarvexPages, ARefusedFaceEffectRecordsWhatTheCameraReports) {
    camera_->set_value(KMPROP_EFFECT, 0x10101001); // Face Dectect
    ComPtr<RefusingCamera> refusing(new RefusingCamera(camera_.get()));
    Open({kFaceEffect, kFaceTracking}, static_cast<IKMControl*>(refusing.get()));
    EXPECT_TRUE(Checked(0, 1041));
    refusing->refuse_effects = true;
    Act(0, 1049); // Mask
    EXPECT_EQ(Records(), (std::vector<Rec>{{G, 42, 0, 0}})) << "read again after the refusal";
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Failed to get resource for this special effect!");
    EXPECT_TRUE(Checked(0, 1041)) << "the camera's effect is shown, not the refused one";
    EXPECT_EQ(CheckedCount(0, 1040, 1051), 1);
    // The other pages hear of it and show the same code.
    ui::SendMessage(ui::HandleOf(PageWindow(0)), WM_KM_REFRESH);
    EXPECT_TRUE(Checked(0, 1041));
    EXPECT_TRUE(Checked(1, 1059)) << "Face Tracking: Normal";
    frame_.reset();
}

TEST_F(TarvexPages, FaceTrackingShowsAnAutomaticZoomCode) {
    camera_->set_value(KMPROP_EFFECT, 0x10106045);
    Open({kFaceTracking});
    EXPECT_TRUE(Checked(0, 1090));
    EXPECT_EQ(Text(0, 1098), L"5");
    EXPECT_TRUE(Checked(0, 1093));
    EXPECT_FALSE(Checked(0, 1104));
    auto* corners = dynamic_cast<wxChoice*>(Control(0, 1102));
    EXPECT_EQ(corners->GetStringSelection(), L"오른쪽 아래");
    EXPECT_EQ(intptr_t(corners->GetClientData(unsigned(corners->GetSelection()))), 4);
    EXPECT_TRUE(Control(0, 1102)->IsThisEnabled());
    EXPECT_FALSE(Control(0, 1111)->IsThisEnabled()) << "the manual group is off";
}

TEST_F(TarvexPages, OneComposedCodePerSpinClickOrFieldEdit) {
    camera_->set_value(KMPROP_EFFECT, 0x10106061); // speed 1, inset lower right with a line
    Open({kFaceTracking});
    Act(0, 1099, Action::SpinUp);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 0x10106062, 0}}));
    EXPECT_EQ(Text(0, 1098), L"2");
    camera_->clear_log();
    dynamic_cast<wxTextCtrl*>(Control(0, 1098))->SetValue("4");
    PumpEvents();
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 0x10106064, 0}}));
    camera_->clear_log();
    Act(0, 1099, Action::SpinDown);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 0x10106063, 0}}));
}

TEST_F(TarvexPages, NormalIsZeroOnFeatureAndFaceNormalOnFaceTracking) {
    camera_->set_value(KMPROP_EFFECT, 0x10107001);
    Open({kFeature, kFaceTracking});
    Act(1, 1059);
    EXPECT_EQ(Records().front(), (Rec{S, 42, 0x10100000, 0}));
    camera_->clear_log();
    Act(0, 1025);
    Act(0, 1010);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 42, 101, 0}, {S, 42, 0, 0}}));
}

constexpr int32_t kAutoZoom = 0x10106061; // speed 1, inset lower right with tracking line

TEST_F(TarvexPages, FaceTrackingControlsInAutomaticZoom) {
    RunControls(kFaceTracking, {kAutoZoom,
                                {{"tracking line off", 1104, {{S, 42, 0x10106041, 0}}},
                                 {"picture in picture off", 1093, {{S, 42, 0x10106001, 0}}},
                                 {"Normal", 1059, {{S, 42, 0x10100000, 0}}}}});
}

TEST_F(TarvexPages, FaceTrackingControlsInNormalView) {
    RunControls(kFaceTracking, {0x10100000,
                                {{"SaveImage", 1124, {{S, 2000, 0, 0}}},
                                 {"Auto Zoom", 1090, {{S, 42, kAutoZoom, 0}}},
                                 {"Manual Zoom", 1091, {{S, 42, 0x10107001, 0}}}}});
    // The hidden boxes toggle and send their property.
    camera_->clear_log();
    Command(0, 1115, wxEVT_CHECKBOX);
    Command(0, 1118, wxEVT_CHECKBOX);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 56, 1, 0}, {S, 57, 1, 0}}));
}

TEST_F(TarvexPages, FaceTrackingControlsInManualZoom) {
    RunControls(kFaceTracking, {0x10107001,
                                {{"L", 1109, {{S, 41, 10, 1}}},
                                 {"R", 1110, {{S, 41, 10, 2}}},
                                 {"U", 1111, {{S, 41, 10, 3}}},
                                 {"D", 1112, {{S, 41, 10, 4}}},
                                 {"C", 1114, {{S, 41, 10, 0}}}}});
}

TEST_F(TarvexPages, TheHiddenZoomStepsBetweenZeroAndTen) {
    Open({kFeature});
    Command(0, 1060, wxEVT_CHECKBOX);
    EXPECT_TRUE(Control(0, 1061)->IsThisEnabled());
    for (int i = 0; i < 11; ++i)
        Command(0, 1061, wxEVT_BUTTON);
    Command(0, 1063, wxEVT_BUTTON);
    std::vector<Rec> expected = {{S, 40, 0, 0}};
    for (int32_t level = 1; level <= 10; ++level)
        expected.push_back({S, 40, level, 0});
    expected.push_back({S, 40, 9, 0});
    EXPECT_EQ(Records(), expected);
    EXPECT_EQ(Text(0, 1009), L"9");
    // Zoom off: the steps do nothing.
    Command(0, 1060, wxEVT_CHECKBOX);
    camera_->clear_log();
    Command(0, 1061, wxEVT_BUTTON);
    EXPECT_TRUE(Records().empty());
}

TEST_F(TarvexPages, WithoutAFrameFileTheFeaturePageSaysSoAndClearsTheEffect) {
    fs::remove(resources_ / "KMImage.ini");
    camera_->set_value(KMPROP_EFFECT, 105);
    frame_ = std::make_unique<ui::PropertyFrame>(
        nullptr, L"KM704", std::vector<IUnknown*>{static_cast<IKMControl*>(camera_.get())},
        std::vector<CLSID>{kFeature});
    PumpEvents();
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "no *image.ini");
    EXPECT_EQ(Records().front(), (Rec{S, 42, 0, 0}));
    EXPECT_TRUE(Checked(0, 1010)) << "Normal, as the camera now reads";
}

TEST_F(TarvexPages, ManualZoomStepsFollowTheCameraAnswer) {
    camera_->set_value(KMPROP_EFFECT, 0x10107001);
    camera_->set_value(KMPROP_ZOOM_LEVEL, 0);
    Open({kFaceTracking});
    EXPECT_TRUE(Checked(0, 1091));
    EXPECT_FALSE(Control(0, 1108)->IsThisEnabled()) << "zoom out at level 0";
    Act(0, 1107);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 40, 1, 0}}));
    EXPECT_TRUE(Control(0, 1108)->IsThisEnabled());
    camera_->set_status_answer(KMPROP_ZOOM_LEVEL, 0);
    camera_->clear_log();
    Act(0, 1107);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 40, 2, 0}}));
    EXPECT_FALSE(Control(0, 1107)->IsThisEnabled()) << "refused";
    camera_->clear_log();
    Act(0, 1109);
    EXPECT_EQ(Records(), (std::vector<Rec>{{S, 41, 10, 1}}));
    EXPECT_TRUE(Control(0, 1107)->IsThisEnabled()) << "a step accepts every button again";
}

} // namespace
