#include "page_shared_state.h"
#include "tarvpage_pages.h"

#include <platform/sim_km_control.h>

#include <gtest/gtest.h>

namespace {

struct Connected {
    tarvpage::PageSharedState state;
    ComPtr<SimKMControl> camera{new SimKMControl};
    ~Connected() { state.disconnect(); }
};

} // namespace

TEST(PageSharedStateTest, FirstConnectionReadsCodeAndCapabilityBits) {
    Connected c;
    c.camera->set_capability_bits(0x31);
    c.camera->set_value(KMPROP_EFFECT, 0x10106065);
    EXPECT_EQ(c.state.connect(static_cast<IKMControl*>(c.camera.get())), S_OK);
    EXPECT_TRUE(c.state.is_connected());
    EXPECT_EQ(c.state.capability_bits(), 0x31);
    EXPECT_FALSE(c.state.face_functions_available());
    EXPECT_FALSE(c.state.photo_frames_available());
    EXPECT_EQ(c.state.current_code(), 0x10106065u);
    EXPECT_EQ(c.state.current_class(), EffectClass::AutoZoom);

    // A second page changes nothing and sends nothing.
    c.camera->set_capability_bits(0);
    EXPECT_EQ(c.state.connect(static_cast<IKMControl*>(c.camera.get())), S_OK);
    EXPECT_EQ(c.state.capability_bits(), 0x31);
    EXPECT_EQ(c.camera->log().size(), 1u);
    // The first page to go leaves the link to the other.
    EXPECT_EQ(c.state.disconnect(), S_OK);
    EXPECT_TRUE(c.state.is_connected());
    EXPECT_TRUE(c.state.set_special_effect(2));
    EXPECT_EQ(c.state.disconnect(), S_OK);
    EXPECT_FALSE(c.state.is_connected());
    EXPECT_EQ(c.state.connected_pages(), 0);
    EXPECT_EQ(c.state.disconnect(), S_OK);
    EXPECT_EQ(c.state.connected_pages(), 0);
}

TEST(PageSharedStateTest, CommandsGoThroughTheLinkOnlyWhenConnected) {
    Connected c;
    EXPECT_FALSE(c.state.set_main_effect(101));
    EXPECT_FALSE(c.state.set_special_effect(3));
    EXPECT_EQ(c.state.get_zoom_level(), -1);
    EXPECT_TRUE(c.camera->log().empty());

    c.state.connect(static_cast<IKMControl*>(c.camera.get()));
    EXPECT_TRUE(c.state.set_main_effect(101));
    EXPECT_EQ(c.state.current_code(), 101u);
    EXPECT_EQ(c.state.current_class(), EffectClass::SpecialOrFrame);
    EXPECT_TRUE(c.state.set_special_effect(2));
    EXPECT_EQ(c.state.get_special_effect(), 2);
    EXPECT_EQ(c.camera->value(KMPROP_EFFECT, 0), 101);

    EXPECT_TRUE(c.state.set_zoom_level(1));
    EXPECT_EQ(c.state.get_zoom_level(), 1);
    c.camera->set_status_answer(KMPROP_ZOOM_LEVEL, 0);
    EXPECT_FALSE(c.state.set_zoom_level(2)) << "refused by the camera";
    EXPECT_TRUE(c.state.pan_tilt_step(3));
    const KMControlCommand step = c.camera->log().back();
    EXPECT_EQ(step.PropertyId, uint32_t(KMPROP_PAN_TILT_STEP));
    EXPECT_EQ(step.Value, 10);
    EXPECT_EQ(step.Param, 3);
}

TEST(PageSharedStateTest, TwentyWindowSlots) {
    tarvpage::PageSharedState state;
    for (int i = 1; i <= 20; ++i)
        EXPECT_TRUE(state.register_window(reinterpret_cast<HWND>(uintptr_t(i))));
    EXPECT_FALSE(state.register_window(reinterpret_cast<HWND>(uintptr_t(21))));
    EXPECT_EQ(state.window(19), reinterpret_cast<HWND>(uintptr_t(20)));

    // A destroyed window gives its slot back; the others keep their order without a gap.
    state.unregister_window(reinterpret_cast<HWND>(uintptr_t(3)));
    EXPECT_EQ(state.window(2), reinterpret_cast<HWND>(uintptr_t(4)));
    EXPECT_EQ(state.window(19), nullptr);
    EXPECT_TRUE(state.register_window(reinterpret_cast<HWND>(uintptr_t(21))));
    EXPECT_EQ(state.window(19), reinterpret_cast<HWND>(uintptr_t(21)));
    state.unregister_window(reinterpret_cast<HWND>(uintptr_t(99)));
    EXPECT_EQ(state.window(19), reinterpret_cast<HWND>(uintptr_t(21)));
}

TEST(TarvpagePageTest, DefaultsOfEachPage) {
    ComPtr<tarvpage::Page> pan_tilt(new tarvpage::Page(tarvpage::PageKind::PanTilt));
    EXPECT_EQ(pan_tilt->pan_tilt.code, 0x10100000u);
    EXPECT_EQ(pan_tilt->pan_tilt.zoom.speed, 1);
    EXPECT_EQ(pan_tilt->pan_tilt.zoom.corner, 4);
    EXPECT_TRUE(pan_tilt->pan_tilt.zoom.picture_in_picture);
    EXPECT_TRUE(pan_tilt->pan_tilt.zoom.tracking_line);
    EXPECT_TRUE(pan_tilt->pan_tilt.accepted[5]);
    EXPECT_FALSE(pan_tilt->pan_tilt.accepted[6]);
    EXPECT_EQ(pan_tilt->dialog_id(), 103);
    ComPtr<tarvpage::Page> feature(new tarvpage::Page(tarvpage::PageKind::Feature));
    EXPECT_EQ(feature->feature.frame_code, 101u);
    EXPECT_EQ(feature->feature.special_code, 3u);
    EXPECT_EQ(tarvpage::Server().live_objects(), 2);
}
