// The System Info dialog with a processor and clocks of the test's making, and the page site the
// settings extension gives its wrapped pages.

#include "../tarvex/system_info_dialog.h"
#include "../tarvex/vfw_extension.h"
#include "dialog_check.h"
#include "wx_test_support.h"

#include <platform/ui/messages.h>
#include <platform/ui/property_sheet_page.h>
#include <platform/ui/wx_window.h>

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/textctrl.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>

using test_support::PumpEvents;
using test_support::PumpUntil;

namespace {

// An Intel processor whose brand string starts with blanks.
CpuidRegisters TestCpuid(uint32_t leaf) {
    static const char kBrand[49] = "   Test Processor 3000"; // the rest NUL, as processors pad it
    CpuidRegisters r;
    if (leaf == 0) {
        r.eax = 1;
        std::memcpy(&r.ebx, "Genu", 4);
        std::memcpy(&r.edx, "ineI", 4);
        std::memcpy(&r.ecx, "ntel", 4);
    } else if (leaf == 1) {
        r.eax = 6 << 8;
    } else if (leaf == 0x80000000) {
        r.eax = 0x80000004;
    } else if (leaf >= 0x80000002 && leaf <= 0x80000004) {
        std::memcpy(&r, kBrand + 16 * (leaf - 0x80000002), 16);
    }
    return r;
}

// Clocks that the test releases: time passes only once the gate is open, 3000 counts a
// microsecond.
struct GatedClock {
    std::mutex lock;
    std::condition_variable opened;
    bool open = false;
    uint64_t now = 0;

    SpeedProbe probe() {
        SpeedProbe p;
        p.now_us = [this] {
            std::lock_guard<std::mutex> hold(lock);
            return now;
        };
        p.counter = [this] {
            std::lock_guard<std::mutex> hold(lock);
            return now * 3000;
        };
        p.pause = [this](uint64_t us) {
            std::unique_lock<std::mutex> hold(lock);
            opened.wait(hold, [this] { return open; });
            now += us;
        };
        return p;
    }
    void Open() {
        std::lock_guard<std::mutex> hold(lock);
        open = true;
        opened.notify_all();
    }
};

std::string Field(wxDialog* dialog, int id) {
    auto* field = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(id));
    return field ? field->GetValue().utf8_string() : "(none)";
}

TEST(TarvexDialogs, SystemInfoAnswersWhileTheSpeedIsMeasured) {
    GatedClock clock;
    tarvex::SystemInfoDialog info(nullptr, TestCpuid, clock.probe());
    wxDialog* dialog = info.dialog();
    EXPECT_EQ(dialog->GetTitle(), "System Info");
    EXPECT_EQ(Field(dialog, 1051), "Cpu:     Test Processor 3000");
    EXPECT_EQ(Field(dialog, 1054).rfind("Number:    ", 0), 0u);
    EXPECT_GT(Field(dialog, 1054).size(), std::string("Number:    ").size());
    EXPECT_EQ(Field(dialog, 1055).rfind("OS:    ", 0), 0u);
    EXPECT_EQ(Field(dialog, 1056).rfind("Total:    ", 0), 0u);
    EXPECT_EQ(Field(dialog, 1057).rfind("Available:    ", 0), 0u);

    // Measuring: a message posted to the dialog is answered meanwhile.
    constexpr UINT kPing = WM_USER + 300;
    bool answered = false;
    ui::BindMessage(dialog, kPing, [&](WPARAM, LPARAM) {
        answered = true;
        return LRESULT(0);
    });
    ui::PostMessage(ui::HandleOf(dialog), kPing);
    EXPECT_TRUE(PumpUntil([&] { return answered; }, 5));
    EXPECT_TRUE(info.measuring());
    EXPECT_EQ(Field(dialog, 1052), "Speed:     ");

    clock.Open();
    EXPECT_TRUE(PumpUntil([&] { return !info.measuring(); }, 5));
    EXPECT_EQ(Field(dialog, 1052), "Speed:     3000 MHz");
}

// Its one button closes it from the keyboard, by Return and by Escape alike.
TEST(TarvexDialogs, SystemInfoClosesOnReturnAndEscape) {
    for (const int key : {WXK_RETURN, WXK_ESCAPE}) {
        GatedClock clock;
        clock.Open();
        tarvex::SystemInfoDialog info(nullptr, TestCpuid, clock.probe());
        bool closed = false;
        test_support::ModalCheck check([&](wxDialog& dialog) {
            ASSERT_TRUE(test_support::Keyboard::Reach(&dialog));
            test_support::Keyboard::Press(key);
            closed = PumpUntil([&] { return !dialog.IsModal(); }, 10);
        });
        info.ShowModal();
        EXPECT_EQ(check.Checked(), 1);
        EXPECT_TRUE(closed) << key;
    }
}

TEST(TarvexDialogs, AnUnmeasuredProcessorShowsZero) {
    auto cpuid = [](uint32_t leaf) {
        CpuidRegisters r = TestCpuid(leaf);
        if (leaf == 0)
            std::memcpy(&r.ebx, "Othr", 4);
        return r;
    };
    GatedClock clock;
    tarvex::SystemInfoDialog info(nullptr, cpuid, clock.probe());
    EXPECT_TRUE(PumpUntil([&] { return !info.measuring(); }, 5));
    EXPECT_EQ(Field(info.dialog(), 1052), "Speed:     0");
}

// A plain page whose dialog is one panel, for the site's sake.
HWND g_page_window = nullptr;
INT_PTR PlainProcedure(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == ui::WM_INITDIALOG)
        g_page_window = window;
    return 0;
}
bool PlainTemplate(int, wxWindow*) {
    return true;
}

TEST(TarvexDialogs, ThePageSiteReportsAChangeToTheSheet) {
    auto* instance = reinterpret_cast<HINSTANCE>(0x5A1E);
    ui::RegisterDialogTemplates(instance, PlainTemplate);
    ui::PROPSHEETPAGEA description;
    description.hInstance = instance;
    description.pszTemplate = 1;
    description.pfnDlgProc = PlainProcedure;
    ui::PropertySheet sheet(nullptr, L"sheet", {ui::CreatePropertySheetPageA(&description)});
    ASSERT_NE(g_page_window, nullptr);
    EXPECT_FALSE(sheet.ApplyEnabled());

    auto* site = new tarvex::PageSiteAdapter(g_page_window);
    EXPECT_EQ(site->AddRef(), 1u) << "counted from nothing";
    IUnknown* unknown = nullptr;
    EXPECT_EQ(site->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
    unknown->Release();
    void* other = nullptr;
    EXPECT_EQ(site->QueryInterface(IID_IPropertyPageSite, &other), E_NOINTERFACE);
    LCID locale = 0;
    EXPECT_EQ(site->GetLocaleID(&locale), E_NOTIMPL);
    EXPECT_EQ(site->GetPageContainer(&unknown), E_NOTIMPL);
    EXPECT_EQ(site->TranslateAccelerator(nullptr), E_NOTIMPL);
    EXPECT_EQ(site->OnStatusChange(PROPPAGESTATUS_DIRTY), S_OK);
    EXPECT_TRUE(sheet.ApplyEnabled());
    EXPECT_EQ(site->Release(), 0u);
    ui::RegisterDialogTemplates(instance, nullptr);
}

} // namespace
