#include "wx_test_support.h"

#include <platform/ui/device_change.h>
#include <platform/ui/messages.h>
#include <platform/ui/wx_window.h>

#include <gtest/gtest.h>

#include <wx/frame.h>

#include <string>
#include <vector>

namespace {

struct Received {
    WPARAM event;
    GUID category;
    std::string name;
};

class DeviceChange : public ::testing::Test {
protected:
    void SetUp() override {
        ui::BindMessage(top.frame, WM_DEVICECHANGE, [this](WPARAM event, LPARAM lparam) {
            auto* record = reinterpret_cast<const ui::DeviceInterfaceBroadcast*>(lparam);
            received.push_back({event, record->dbcc_classguid, record->dbcc_name});
            return LRESULT(0);
        });
        notification =
            ui::RegisterDeviceNotification(ui::HandleOf(top.frame), ui::KSCATEGORY_CAPTURE);
        ASSERT_NE(nullptr, notification);
    }
    void TearDown() override { ui::StopDeviceMonitor(); }

    static ui::UdevDeviceEvent camera(const std::string& action) {
        ui::UdevDeviceEvent e;
        e.action = action;
        e.subsystem = "video4linux";
        e.sysname = "video2";
        e.usb_vendor = "1B3F";
        e.usb_product = "2A0C";
        e.usb_sysname = "1-1.4";
        return e;
    }

    test_support::TestFrame top;
    ui::HDEVNOTIFY notification = nullptr;
    std::vector<Received> received;
};

TEST_F(DeviceChange, VideoDevicesArriveAndLeaveWithTheirUsbNames) {
    ui::InjectUdevEvent(camera("add"));
    ui::UdevDeviceEvent with_serial = camera("remove");
    with_serial.usb_serial = "SN01AB";
    ui::InjectUdevEvent(with_serial);
    ui::UdevDeviceEvent not_video = camera("remove");
    not_video.subsystem = "sound";
    ui::InjectUdevEvent(not_video);
    ui::InjectUdevEvent(camera("change"));
    EXPECT_TRUE(received.empty()) << "events reach windows through the queue";
    test_support::PumpEvents();

    ASSERT_EQ(2u, received.size());
    EXPECT_EQ(ui::DBT_DEVICEARRIVAL, received[0].event);
    EXPECT_EQ("\\\\?\\usb#vid_1b3f&pid_2a0c#1-1.4#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
              received[0].name);
    EXPECT_EQ(ui::DBT_DEVICEREMOVECOMPLETE, received[1].event);
    EXPECT_EQ("\\\\?\\usb#vid_1b3f&pid_2a0c#sn01ab#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
              received[1].name);
    for (auto& r : received)
        EXPECT_TRUE(r.category == ui::KSCATEGORY_CAPTURE);
}

TEST_F(DeviceChange, ADeviceOffUsbGetsAName) {
    ui::UdevDeviceEvent e = camera("add");
    e.usb_vendor.clear();
    e.usb_product.clear();
    EXPECT_EQ("\\\\?\\root#video4linux#video2#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global",
              ui::DeviceInterfaceName(e));
}

TEST_F(DeviceChange, AnnouncedRemovalsReachOnlyLiveRegistrations) {
    test_support::TestFrame second;
    int second_got = 0;
    ui::BindMessage(second.frame, WM_DEVICECHANGE, [&](WPARAM, LPARAM) {
        ++second_got;
        return LRESULT(0);
    });
    ui::HDEVNOTIFY second_notification =
        ui::RegisterDeviceNotification(ui::HandleOf(second.frame), ui::KSCATEGORY_CAPTURE);
    const GUID other_category = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    ui::AnnounceDeviceChange(ui::DBT_DEVICEREMOVECOMPLETE, "\\\\?\\usb#vid_1b3f&pid_2a0c#x",
                             other_category);
    EXPECT_TRUE(ui::UnregisterDeviceNotification(second_notification));
    EXPECT_FALSE(ui::UnregisterDeviceNotification(second_notification));
    ui::AnnounceDeviceChange(ui::DBT_DEVICEREMOVECOMPLETE, "\\\\?\\usb#vid_1b3f&pid_2a0c#x");
    test_support::PumpEvents();
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(ui::DBT_DEVICEREMOVECOMPLETE, received[0].event);
    EXPECT_EQ(0, second_got);
}

} // namespace
