// Plain property sheet pages: made from a module's templates, told when they are shown and
// applied, released once whatever became of them.

#include "wx_test_support.h"

#include <platform/ui/messages.h>
#include <platform/ui/property_sheet_page.h>
#include <platform/ui/wx_window.h>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/notebook.h>

#include <string>
#include <vector>

using test_support::PumpEvents;

namespace {

// What the pages of one test heard, in order: "<page> <event>".
std::vector<std::string> g_heard;

std::string name_of(const ui::PROPSHEETPAGEA* page) {
    return page && page->lParam ? reinterpret_cast<const char*>(page->lParam) : "?";
}

UINT Callback(HWND, UINT message, ui::PROPSHEETPAGEA* page) {
    const std::string name = name_of(page);
    g_heard.push_back(name + (message == ui::PSPCB_CREATE ? " create" : " release"));
    // The page named "refused" declines to be made.
    return message == ui::PSPCB_CREATE && name == "refused" ? 0 : 1;
}

INT_PTR Procedure(HWND window, UINT message, WPARAM, LPARAM lparam) {
    if (message == ui::WM_INITDIALOG) {
        const auto* page = reinterpret_cast<const ui::PROPSHEETPAGEA*>(lparam);
        ui::SetWindowLongPtr(window, ui::DWLP_USER, page->lParam);
        g_heard.push_back(name_of(page) + " init");
        return 1;
    }
    if (message == ui::WM_NOTIFY) {
        const auto* header = reinterpret_cast<const ui::NMHDR*>(lparam);
        const char* name =
            reinterpret_cast<const char*>(ui::GetWindowLongPtr(window, ui::DWLP_USER));
        g_heard.push_back(std::string(name) +
                          (header->code == ui::PSN_SETACTIVE ? " active" : " apply"));
    }
    return 0;
}

// Template 7 of the test's module: one button; there is no other.
bool Template(int id, wxWindow* dialog) {
    if (id != 7)
        return false;
    new wxButton(dialog, 1000, "Press");
    return true;
}

HINSTANCE Module() {
    return reinterpret_cast<HINSTANCE>(0x7E57);
}

ui::HPROPSHEETPAGE MakePage(const char* name, const char* title, int template_id = 7) {
    ui::PROPSHEETPAGEA page;
    page.dwFlags = ui::PSP_USETITLE | ui::PSP_USECALLBACK;
    page.hInstance = Module();
    page.pszTemplate = template_id;
    page.pfnDlgProc = Procedure;
    page.pszTitle = title;
    page.lParam = LPARAM(reinterpret_cast<intptr_t>(name));
    page.pfnCallback = Callback;
    return ui::CreatePropertySheetPageA(&page);
}

class PropertySheetPages : public ::testing::Test {
protected:
    void SetUp() override {
        g_heard.clear();
        ui::RegisterDialogTemplates(Module(), Template);
    }
    void TearDown() override { ui::RegisterDialogTemplates(Module(), nullptr); }
};

TEST_F(PropertySheetPages, PagesAreMadeShownAppliedAndReleased) {
    std::string title = "First";
    ui::HPROPSHEETPAGE first = MakePage("first", title.c_str());
    title = "changed"; // the title was copied
    std::vector<ui::HPROPSHEETPAGE> pages = {first, MakePage("refused", "Refused"),
                                             MakePage("missing", "Missing", 8),
                                             MakePage("second", "Second")};
    {
        ui::PropertySheet sheet(nullptr, L"Sheet", pages);
        PumpEvents();
        // A refused page and one without a template get no tab and are released at once.
        ASSERT_EQ(sheet.PageCount(), 2);
        EXPECT_EQ(sheet.Sheet()->GetPageText(0), "First");
        EXPECT_EQ(sheet.Sheet()->GetPageText(1), "Second");
        EXPECT_NE(sheet.PageWindow(0)->FindWindow(1000), nullptr);
        // The pages' windows are the sheet's children; the sheet's parent is the host's window.
        EXPECT_EQ(sheet.PageWindow(1)->GetParent(), sheet.Sheet());
        EXPECT_EQ(sheet.Sheet()->GetParent(), sheet.Dialog());
        sheet.Select(1);
        EXPECT_FALSE(sheet.ApplyEnabled());
        ui::SendMessage(ui::HandleOf(sheet.Sheet()), ui::PSM_CHANGED,
                        WPARAM(reinterpret_cast<uintptr_t>(ui::HandleOf(sheet.PageWindow(1)))));
        EXPECT_TRUE(sheet.ApplyEnabled());
        sheet.Apply();
    }
    EXPECT_EQ(g_heard, (std::vector<std::string>{
                           "first create", "first init", "refused create", "refused release",
                           "missing create", "missing release", "second create", "second init",
                           "first active", "second active", "first apply", "second apply",
                           "first release", "second release"}));
}

TEST_F(PropertySheetPages, APageNoSheetTookIsReleasedByItsOwner) {
    ui::HPROPSHEETPAGE page = MakePage("alone", "Alone");
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(ui::DestroyPropertySheetPage(page));
    EXPECT_EQ(g_heard, (std::vector<std::string>{"alone release"}));
    EXPECT_FALSE(ui::DestroyPropertySheetPage(nullptr));
    ui::PROPSHEETPAGEA no_template;
    EXPECT_EQ(ui::CreatePropertySheetPageA(&no_template), nullptr);
    EXPECT_EQ(ui::CreatePropertySheetPageA(nullptr), nullptr);
}

TEST_F(PropertySheetPages, WindowDataKeepsTwoWordsPerWindow) {
    test_support::TestFrame frame;
    const HWND window = ui::HandleOf(frame.frame);
    EXPECT_EQ(ui::GetWindowLongPtr(window, ui::DWLP_USER), 0);
    EXPECT_EQ(ui::SetWindowLongPtr(window, ui::DWLP_USER, 42), 0);
    EXPECT_EQ(ui::SetWindowLongPtr(window, ui::DWLP_MSGRESULT, 7), 0);
    EXPECT_EQ(ui::SetWindowLongPtr(window, ui::DWLP_USER, 43), 42);
    EXPECT_EQ(ui::GetWindowLongPtr(window, ui::DWLP_USER), 43);
    EXPECT_EQ(ui::GetWindowLongPtr(window, ui::DWLP_MSGRESULT), 7);
    EXPECT_EQ(ui::GetWindowLongPtr(nullptr, ui::DWLP_USER), 0);
}

} // namespace
