// Every property page of both modules, as the property frame shows them on GTK: no toolkit
// critical or warning, every shown control at least its natural size, the sliders drawn, and a
// picture of each page in the build's test-output/dialogs folder.

#include "dialog_check.h"
#include "page_test_support.h"
#include "screenshot.h"

#include <platform/registry.h>

#include <gtest/gtest.h>

#include <wx/anybutton.h>
#include <wx/notebook.h>
#include <wx/slider.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using test_support::PumpEvents;

namespace {

constexpr CLSID kTarvexPages[] = {
    {0x69B83261, 0x5AC2, 0x11D8, {0xAD, 0xAF, 0x00, 0x06, 0x5B, 0x37, 0xCF, 0x9A}},
    {0x69B83262, 0x5AC2, 0x11D8, {0xAD, 0xAF, 0x00, 0x06, 0x5B, 0x37, 0xCF, 0x9A}},
    {0x6F718050, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}},
    {0x6F718053, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}},
    {0x6F718054, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}},
};
constexpr CLSID kTarvpagePages[] = {
    {0x6F832301, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}},
    {0x6F832302, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}},
    {0x6F832303, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}},
};

// A module and its pages, by the frames they are shown in: the pages a camera shows together.
struct ModuleCase {
    const char* name;
    const char* module;
    fs::path language;
    std::vector<std::vector<CLSID>> frames;
};

void PrintTo(const ModuleCase& c, std::ostream* os) {
    *os << c.name;
}

// The track of a slider GTK draws: a line of its own colour across the middle of the control,
// which a slider squeezed below its height does not get.
bool DrawsATrack(wxSlider* slider) {
    const wxImage shot = test_support::Screenshot(slider);
    if (!shot.IsOk())
        return false;
    const unsigned char* face = shot.GetData();
    for (int y = 0; y < shot.GetHeight(); ++y)
        for (int x = 0; x < shot.GetWidth(); ++x) {
            const unsigned char* p = shot.GetData() + 3 * (size_t(y) * shot.GetWidth() + x);
            if (std::abs(p[0] - face[0]) + std::abs(p[1] - face[1]) + std::abs(p[2] - face[2]) > 60)
                return true;
        }
    return false;
}

void CollectSliders(wxWindow* w, std::vector<wxSlider*>& out) {
    if (auto* slider = dynamic_cast<wxSlider*>(w); slider && slider->IsShownOnScreen())
        out.push_back(slider);
    for (wxWindow* child : w->GetChildren())
        CollectSliders(child, out);
}

class PageLayouts : public page_test::ModuleFrameTest,
                    public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(PageLayouts, EveryPageShowsItsControlsWholeWithoutToolkitComplaints) {
    const ModuleCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(LoadModule(c.module, c.language, ""));
    // A camera of the older driver with its filter, at a width every page works at.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_0AC8&PID_0302\\0001", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char service[] = "usbKM520", filters[] = "KMFilter\0";
    RegSetValueExA(key, "Service", 0, REG_SZ, reinterpret_cast<const BYTE*>(service),
                   sizeof service);
    RegSetValueExA(key, "UpperFilters", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(filters),
                   sizeof filters);
    RegCloseKey(key);
    camera_->set_value(KMPROP_FRAME_WIDTH, 352);
    camera_->set_value(KMPROP_VIDEO_FORMAT, 0x32595559); // YUY2

    test_support::StderrCatcher messages;
    for (size_t f = 0; f < c.frames.size(); ++f) {
        frame_ = std::make_unique<ui::PropertyFrame>(
            nullptr, L"Camera", std::vector<IUnknown*>{static_cast<IKMControl*>(camera_.get())},
            c.frames[f]);
        ASSERT_TRUE(frame_->Ok());
        frame_->Dialog()->SetPosition(wxPoint(0, 0));
        PumpEvents();
        ASSERT_EQ(frame_->PageCount(), int(c.frames[f].size())) << "a page left the frame";
        // The frame opens at the size of its largest page and keeps it.
        const wxSize opened = frame_->Dialog()->GetSize();
        for (int i = 0; i < frame_->PageCount(); ++i) {
            frame_->Select(i);
            EXPECT_EQ(frame_->Dialog()->GetSize(), opened) << "page " << i;
            frame_->Dialog()->Raise();
            wxWindow* container = frame_->Container(i);
            // The page is shown whole inside the frame, its sliders drawn; on a busy machine the
            // X server may take a while to show the grown frame.
            const auto outside = [&] {
                std::vector<int> ids;
                const wxRect page = container->GetScreenRect();
                for (wxWindow* child : container->GetChildren())
                    for (wxWindow* control : child->GetChildren())
                        if (control->IsShown() && !page.Contains(control->GetScreenRect()))
                            ids.push_back(control->GetId());
                return ids;
            };
            const auto trackless = [&] {
                std::vector<int> ids;
                std::vector<wxSlider*> sliders;
                CollectSliders(container, sliders);
                for (wxSlider* slider : sliders)
                    if (!DrawsATrack(slider))
                        ids.push_back(slider->GetId());
                return ids;
            };
            test_support::PumpUntil(
                [&] {
                    return container->IsShownOnScreen() && outside().empty() && trackless().empty();
                },
                10);
            PumpEvents();
            const std::string tab = frame_->Sheet()->GetPageText(size_t(i)).ToStdString(wxConvUTF8);
            SCOPED_TRACE(tab);
            const std::string shot = test_support::SaveShot(
                frame_->Dialog(), std::string(c.name) + "-" + std::to_string(f) + "-" + tab);
            EXPECT_EQ(test_support::Undersized(frame_->Dialog()), std::vector<std::string>{})
                << shot;
            EXPECT_EQ(outside(), std::vector<int>{}) << shot;
            EXPECT_EQ(trackless(), std::vector<int>{}) << "sliders without a track " << shot;
            EXPECT_EQ(messages.TakeToolkitMessages(), std::vector<std::string>{}) << shot;
            // The buttons keep a margin to the frame's edges.
            const wxSize client = frame_->Dialog()->GetClientSize();
            for (int id : {wxID_OK, wxID_CANCEL, wxID_APPLY}) {
                const wxRect button = frame_->Dialog()->FindWindow(id)->GetRect();
                EXPECT_GE(client.x - button.GetRight() - 1, 6) << id << " " << shot;
                EXPECT_GE(client.y - button.GetBottom() - 1, 6) << id << " " << shot;
            }
        }
        frame_.reset();
        PumpEvents();
        EXPECT_EQ(messages.TakeToolkitMessages(), std::vector<std::string>{});
    }
}

// Pages that leave the frame as it opens post it a recalculation of its size; a frame closed
// before that message runs is not reached by it (AddressSanitizer sees a freed frame read).
class ClosedFrame : public page_test::ModuleFrameTest {};

TEST_F(ClosedFrame, AMessageAPageQueuedDoesNotReachIt) {
    ASSERT_NO_FATAL_FAILURE(
        LoadModule(TARVEX_MODULE, fs::path("TWAIN_32") / "km518" / "km518.lrc", ""));
    camera_->set_value(KMPROP_FRAME_WIDTH, 352);
    frame_ = std::make_unique<ui::PropertyFrame>(
        nullptr, L"Camera", std::vector<IUnknown*>{static_cast<IKMControl*>(camera_.get())},
        std::vector<CLSID>(std::begin(kTarvexPages), std::end(kTarvexPages)));
    ASSERT_TRUE(frame_->Ok());
    EXPECT_LT(frame_->PageCount(), int(std::size(kTarvexPages))) << "no page left";
    frame_.reset();
    PumpEvents();
}

// The frame at the keyboard: the focus starts on a control, Tab shows where it goes, Return
// is OK's wherever the focus is in the page, Escape Cancel's.
class FrameKeys : public page_test::ModuleFrameTest {};

TEST_F(FrameKeys, ReturnIsOkEscapeIsCancelAndTabShowsTheFocus) {
    ASSERT_NO_FATAL_FAILURE(
        LoadModule(TARVEX_MODULE, fs::path("TWAIN_32") / "km518" / "km518.lrc", ""));
    camera_->set_value(KMPROP_FRAME_WIDTH, 352);
    for (const auto& [key, result] :
         {std::pair{WXK_ESCAPE, wxID_CANCEL}, std::pair{WXK_RETURN, wxID_OK}}) {
        frame_ = std::make_unique<ui::PropertyFrame>(
            nullptr, L"Camera", std::vector<IUnknown*>{static_cast<IKMControl*>(camera_.get())},
            std::vector<CLSID>{kTarvexPages[0], kTarvexPages[1]});
        ASSERT_TRUE(frame_->Ok());
        int checked = 0;
        test_support::ModalCheck check([&, key = key](wxDialog& dialog) {
            ++checked;
            ASSERT_TRUE(test_support::Keyboard::Reach(&dialog));
            const std::vector<wxWindow*> controls = test_support::KeyboardControls(&dialog);
            ASSERT_NE(test_support::FocusedControl(controls), nullptr) << "the focus is nowhere";
            if (key == WXK_ESCAPE) {
                const test_support::TabWalk walk = test_support::WalkTabs(&dialog);
                EXPECT_GT(walk.visited.size(), 3u);
                EXPECT_EQ(walk.unmarked, std::vector<std::string>{}) << "focus not shown";
            } else {
                // Into the page: Return is still OK's there.
                wxWindow* page = frame_->Container(0);
                wxWindow* inside = nullptr;
                for (wxWindow* control : controls)
                    if (!inside && page->IsDescendant(control) &&
                        dynamic_cast<wxAnyButton*>(control) == nullptr)
                        inside = control;
                ASSERT_NE(inside, nullptr);
                inside->SetFocus();
                PumpEvents();
            }
            test_support::Keyboard::Press(key);
            EXPECT_TRUE(test_support::PumpUntil([&] { return !dialog.IsModal(); }, 10));
        });
        EXPECT_EQ(frame_->ShowModal(), result);
        EXPECT_EQ(checked, 1);
        EXPECT_TRUE(frame_->Closed());
        frame_.reset();
        PumpEvents();
    }
}

// The older Feature page never shows beside Color: it has a frame of its own.
INSTANTIATE_TEST_SUITE_P(
    Modules, PageLayouts,
    ::testing::Values(ModuleCase{"tarvex",
                                 TARVEX_MODULE,
                                 fs::path("TWAIN_32") / "km518" / "km518.lrc",
                                 {std::vector<CLSID>{kTarvexPages[0], kTarvexPages[1]},
                                  std::vector<CLSID>{kTarvexPages[2]},
                                  std::vector<CLSID>{kTarvexPages[3], kTarvexPages[4]}}},
                      ModuleCase{"tarvpage",
                                 TARVPAGE_MODULE,
                                 fs::path("TWAIN_32") / "KM518" / "KM518_1042.lrc",
                                 {std::vector<CLSID>(std::begin(kTarvpagePages),
                                                     std::end(kTarvpagePages))}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
