// The module's settings extension as the Video-for-Windows mapper uses it: the test plays the
// mapper, taking the offered pages into a plain property sheet and answering the device query.

#include "page_test_support.h"

#include <platform/com.h>
#include <platform/com_classes.h>
#include <platform/km_control.h>
#include <platform/sim_km_control.h>
#include <platform/ui/message_box.h>
#include <platform/ui/property_sheet_page.h>
#include <platform/ui/wx_window.h>

#include <gtest/gtest.h>

#include <wx/dialog.h>
#include <wx/notebook.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using page_test::Rec;
using test_support::PumpEvents;

namespace {

constexpr DWORD kQueryDeviceChanged = 0x100;

// What the mapper knows of one settings dialog; its address is the host context.
struct Host {
    bool accept = true;
    BOOL device_changed = FALSE;
    std::vector<ui::HPROPSHEETPAGE> pages;
    std::vector<DWORD> queries;
};

BOOL AddPage(ui::HPROPSHEETPAGE page, LPARAM context) {
    auto* host = reinterpret_cast<Host*>(context);
    if (!host->accept)
        return FALSE;
    host->pages.push_back(page);
    return TRUE;
}

BOOL DeviceIo(LPARAM context, DWORD flags, DWORD, void*, DWORD, void*, DWORD, DWORD*, void*) {
    auto* host = reinterpret_cast<Host*>(context);
    host->queries.push_back(flags);
    return host->device_changed;
}

using Extension = DWORD (*)(decltype(&DeviceIo), decltype(&AddPage), LPARAM);

class TarvexExtension : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(machine_.effect_resources() / "KMImage.ini")
            << "[Image_Para]\nImagePara_8=1;\n";
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        module_ = dlopen(TARVEX_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr);
        extension_ = reinterpret_cast<Extension>(dlsym(module_, "VFWWDMExtension"));
        ASSERT_NE(extension_, nullptr);
        camera_ = ComPtr<SimKMControl>(new SimKMControl);
        camera_->set_value(KMPROP_FRAME_WIDTH, 352);
    }

    void TearDown() override {
        sheets_.clear();
        PumpEvents();
        if (cookie_)
            CoRevokeClassObject(cookie_);
        camera_.reset();
        CoUninitialize();
    }

    // The control object's class, served from this process.
    void RegisterControl() {
        ComPtr<page_test::CameraFactory> factory(new page_test::CameraFactory(camera_.get()));
        ASSERT_EQ(CoRegisterClassObject(CLSID_KMControl, factory.get(), CLSCTX_INPROC_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie_),
                  S_OK);
    }

    DWORD Extend(Host& host) {
        return extension_(DeviceIo, AddPage, LPARAM(reinterpret_cast<intptr_t>(&host)));
    }

    ui::PropertySheet& Show(Host& host) {
        sheets_.push_back(
            std::make_unique<ui::PropertySheet>(nullptr, L"Video Source", host.pages));
        host.pages.clear();
        PumpEvents();
        return *sheets_.back();
    }

    std::vector<Rec> Records() const { return page_test::Records(*camera_.get()); }

    page_test::TestMachine machine_;
    void* module_ = nullptr;
    Extension extension_ = nullptr;
    ComPtr<SimKMControl> camera_;
    DWORD cookie_ = 0;
    ui::MessageBoxRecorder boxes_;
    // The mapper's dialogs outlive their sheets.
    Host host_, other_;
    std::vector<std::unique_ptr<ui::PropertySheet>> sheets_;
};

TEST_F(TarvexExtension, ThreePagesAcceptedHideTheMapperPages) {
    RegisterControl();
    Host& host = host_;
    EXPECT_EQ(Extend(host), 0x80000005u);
    ASSERT_EQ(host.pages.size(), 3u);
    ui::PropertySheet& sheet = Show(host);
    ASSERT_EQ(sheet.PageCount(), 3);
    EXPECT_EQ(sheet.Sheet()->GetPageText(0), L"Color");
    EXPECT_EQ(sheet.Sheet()->GetPageText(1), L"Camera");
    EXPECT_EQ(sheet.Sheet()->GetPageText(2), L"Feature");
    // The first page asked the host whether the device changed, then came to life over the
    // control object, whose channel is the page's record.
    EXPECT_EQ(host.queries, std::vector<DWORD>{kQueryDeviceChanged});
    EXPECT_NE(camera_->device_channel(), nullptr);
    EXPECT_TRUE(sheet.PageWindow(0)->IsThisEnabled());
    EXPECT_FALSE(Records().empty());
    // The host's window is no property sheet: the Color page removes no tab there.
    EXPECT_EQ(sheet.PageCount(), 3);
    EXPECT_EQ(sheet.Sheet()->GetPageCount(), 3u);

    // The wrapped page works as in the frame: its Default button restores the camera.
    camera_->clear_log();
    sheet.Dialog()->SetPosition(wxPoint(0, 0));
    page_test::Act(*camera_.get(), sheet.PageWindow(0)->FindWindow(1018));
    ASSERT_FALSE(Records().empty());
    EXPECT_EQ(Records().front().operation, kKMControlRestoreDefaults);

    sheet.Select(1);
    EXPECT_EQ(host.queries.size(), 2u);
    EXPECT_TRUE(sheet.PageWindow(1)->IsThisEnabled());
}

TEST_F(TarvexExtension, NoPageAcceptedStillHidesTheMapperPages) {
    RegisterControl();
    Host& host = host_;
    host.accept = false;
    EXPECT_EQ(Extend(host), 5u);
    EXPECT_TRUE(host.pages.empty());
    EXPECT_TRUE(camera_->log().empty());
}

TEST_F(TarvexExtension, WithoutTheControlObjectNothingIsAdded) {
    Host& host = host_;
    EXPECT_EQ(Extend(host), 0u);
    EXPECT_TRUE(host.pages.empty());
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "IKMControl Failed");
}

TEST_F(TarvexExtension, AChangedDeviceLeavesThePageDisabledAndUnattached) {
    RegisterControl();
    Host& host = host_;
    host.device_changed = TRUE;
    Extend(host);
    ui::PropertySheet& sheet = Show(host);
    sheet.Select(1);
    EXPECT_EQ(host.queries, (std::vector<DWORD>{kQueryDeviceChanged, kQueryDeviceChanged}));
    EXPECT_FALSE(sheet.PageWindow(0)->IsThisEnabled());
    EXPECT_FALSE(sheet.PageWindow(1)->IsThisEnabled());
    EXPECT_TRUE(camera_->log().empty()) << "no page ran its activation";
    // Once the device is back, the page is enabled and attached on its next display.
    host.device_changed = FALSE;
    sheet.Select(0);
    EXPECT_TRUE(sheet.PageWindow(0)->IsThisEnabled());
    EXPECT_FALSE(camera_->log().empty());
}

TEST_F(TarvexExtension, TwoOpenDialogsEachKeepTheirOwnPages) {
    RegisterControl();
    Host& first = host_;
    Host& second = other_;
    Extend(first);
    Extend(second);
    ui::PropertySheet& first_sheet = Show(first);
    ui::PropertySheet& second_sheet = Show(second);
    first.queries.clear();
    second.queries.clear();
    // Each page asks its own host, whichever dialog was made last.
    first_sheet.Select(1);
    EXPECT_EQ(first.queries.size(), 1u);
    EXPECT_TRUE(second.queries.empty());
    second_sheet.Select(2);
    EXPECT_EQ(second.queries.size(), 1u);
    EXPECT_EQ(first.queries.size(), 1u);
    // Closing one leaves the other working.
    sheets_.front().reset();
    PumpEvents();
    second.queries.clear();
    second_sheet.Select(1);
    EXPECT_EQ(second.queries.size(), 1u);
    EXPECT_TRUE(second_sheet.PageWindow(1)->IsThisEnabled());
}

} // namespace
