#include <shell/bitmap_slider.h>

#include <platform/ui/resources.h>
#include <platform/ui/wx_window.h>

#include <gtest/gtest.h>

#include "screen.h"
#include "wx_test_support.h"

#include <wx/frame.h>
#include <wx/panel.h>

#include <vector>

using test_support::PointerTo;
using test_support::ShowsWithin;
using test_support::Xdotool;

namespace {

// A Teach frame slider of the resource library: an 80 × 8 channel and a 10 × 8 thumb.
constexpr UINT kChannel = 785, kThumb = 758;
// A wider bitmap for the channel left of the thumb; its top rows show.
constexpr UINT kActiveChannel = 617;
constexpr UINT kSliderId = 2001;

struct Posted {
    UINT message;
    WPARAM id;
    LPARAM pos;
    bool operator==(const Posted&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Posted& p) {
    return out << (p.message == WM_SLIDER_DRAG ? "drag" : "step") << "(" << p.id << ", " << p.pos
               << ")";
}

Posted drag(LPARAM pos) {
    return {WM_SLIDER_DRAG, kSliderId, pos};
}
Posted step(LPARAM pos) {
    return {WM_SLIDER_STEP, kSliderId, pos};
}

class BitmapSliderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    }

    void SetUp() override {
        Xdotool("mousemove 1200 1000");
        frame = new wxFrame(nullptr, wxID_ANY, "slider", wxPoint(0, 0), wxSize(300, 200));
        owner = new wxPanel(frame, wxID_ANY);
        owner->SetBackgroundColour(wxColour(0, 160, 0));
        slider = new CBitmapSlider;
        ASSERT_TRUE(slider->Create(owner, kSliderId, RECT{10, 20, 40, 30}));
        for (UINT message : {WM_SLIDER_DRAG, WM_SLIDER_STEP})
            ui::BindMessage(owner, message, [this, message](WPARAM w, LPARAM l) -> LRESULT {
                posted.push_back({message, w, l});
                return 0;
            });
        ASSERT_TRUE(slider->SetChannelBitmaps(kChannel, 0, FALSE, 0));
        ASSERT_TRUE(slider->SetThumbBitmaps(kThumb, 0, FALSE, 0));
        frame->Show();
        test_support::PumpUntil([&] { return slider->IsShownOnScreen(); });
        test_support::PumpEvents();
    }
    void TearDown() override {
        Xdotool("mouseup 1");
        delete frame;
        test_support::PumpEvents();
    }

    void key(int code) {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = code;
        event.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(event);
    }
    // The messages that arrived since the last call.
    std::vector<Posted> take() {
        test_support::PumpEvents();
        std::vector<Posted> out;
        out.swap(posted);
        return out;
    }
    void waitForMessages(size_t count) {
        test_support::PumpUntil([&] { return posted.size() >= count; }, 5);
    }

    wxFrame* frame = nullptr;
    wxPanel* owner = nullptr;
    CBitmapSlider* slider = nullptr;
    std::vector<Posted> posted;
};

TEST_F(BitmapSliderTest, TheChannelSizesTheWindow) {
    EXPECT_EQ(wxSize(80, 8), slider->GetSize());
    EXPECT_EQ(wxPoint(10, 20), slider->GetPosition());
    // The editor's zoom and tone channels and the recording dialog's progress channel.
    for (auto [channel, size] : {std::pair{956u, wxSize(72, 14)}, std::pair{957u, wxSize(55, 14)},
                                 std::pair{972u, wxSize(246, 14)}}) {
        ASSERT_TRUE(slider->SetChannelBitmaps(channel, 0, FALSE, 0)) << channel;
        EXPECT_EQ(size, slider->GetSize()) << channel;
    }
    for (UINT thumb : {958u, 973u})
        EXPECT_TRUE(slider->SetThumbBitmaps(thumb, 0, TRUE, RGB(255, 255, 255))) << thumb;
    EXPECT_FALSE(slider->SetThumbBitmaps(999, 0, FALSE, 0));
    EXPECT_FALSE(slider->SetChannelBitmaps(kChannel, 999, FALSE, 0));
}

TEST_F(BitmapSliderTest, PositionsAreClamped) {
    slider->SetRange(-5, 5);
    slider->SetPos(9);
    EXPECT_EQ(5, slider->GetPos());
    slider->SetPos(-9);
    EXPECT_EQ(-5, slider->GetPos());
    EXPECT_EQ(20, slider->SetPageSize(3));
    EXPECT_EQ(3, slider->SetPageSize(4));
    // An empty range keeps the thumb at the left margin.
    slider->SetMargins(2, 0, 0, 0);
    slider->SetRange(4, 4);
    slider->SetPos(10);
    EXPECT_EQ(4, slider->GetPos());
    EXPECT_EQ(2 + 5, slider->GetThumbCentre());
}

TEST_F(BitmapSliderTest, KeysPostStepsWithIdAndValue) {
    slider->SetRange(0, 100);
    slider->SetPos(95);
    key(WXK_END);
    EXPECT_TRUE(posted.empty()) << "posted, not sent";
    EXPECT_EQ(std::vector<Posted>{step(100)}, take());
    key(WXK_RIGHT); // at the maximum: the maximum again
    EXPECT_EQ(std::vector<Posted>{step(100)}, take());
    struct Case {
        int key;
        int pos;
    };
    for (const Case c :
         {Case{WXK_PAGEUP, 80}, Case{WXK_LEFT, 79}, Case{WXK_UP, 78}, Case{WXK_DOWN, 79},
          Case{WXK_HOME, 0}, Case{WXK_LEFT, 0}, Case{WXK_PAGEDOWN, 20}, Case{WXK_RIGHT, 21}}) {
        key(c.key);
        EXPECT_EQ(std::vector<Posted>{step(c.pos)}, take()) << c.key;
        EXPECT_EQ(c.pos, slider->GetPos());
    }
    key('A');
    EXPECT_TRUE(take().empty());

    slider->Enable(FALSE);
    key(WXK_END);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(21, slider->GetPos());
}

TEST_F(BitmapSliderTest, AFarClickJumpsAndPostsDragAtOnceThenStepOnRelease) {
    // Centre 5 + p · 0.7; a click at 60 is far from the thumb at 5.
    PointerTo(slider, 60, 4);
    Xdotool("mousedown 1");
    waitForMessages(1);
    EXPECT_EQ(std::vector<Posted>{drag(78)}, take()); // (60 − 5) / 70 · 100 = 78.6
    EXPECT_TRUE(slider->IsDragging());
    Xdotool("mouseup 1");
    waitForMessages(1);
    EXPECT_EQ(std::vector<Posted>{step(78)}, take());

    // Grabbing the thumb off its centre keeps the offset; a drag past the end stops at the end.
    const int centre = slider->GetThumbCentre(); // 59
    PointerTo(slider, centre + 3, 4);
    Xdotool("mousedown 1");
    test_support::PumpUntil([&] { return slider->IsDragging(); });
    EXPECT_TRUE(take().empty()) << "a click on the thumb does not move it";
    PointerTo(slider, centre + 3 + 7, 4);
    waitForMessages(1);
    EXPECT_EQ(std::vector<Posted>{drag(87)}, take()); // centre 66: 61 / 70 · 100 = 87.1
    PointerTo(slider, 250, 4);
    waitForMessages(1);
    EXPECT_EQ(std::vector<Posted>{drag(100)}, take());
    Xdotool("mouseup 1");
    waitForMessages(1);
    EXPECT_EQ(std::vector<Posted>{step(100)}, take());
}

TEST_F(BitmapSliderTest, ADisabledSliderIgnoresTheMouse) {
    slider->SetPos(50);
    slider->Enable(FALSE);
    PointerTo(slider, 70, 4);
    Xdotool("click 1");
    test_support::PumpUntil([] { return false; }, 0.3);
    EXPECT_TRUE(take().empty());
    EXPECT_EQ(50, slider->GetPos());
    EXPECT_FALSE(slider->IsDragging());
}

TEST_F(BitmapSliderTest, PaintsTheChannelsAndTheThumbAtItsPosition) {
    const ui::Dib channel = ui::LoadBitmap(kChannel);
    const ui::Dib thumb = ui::LoadBitmap(kThumb);
    const ui::Dib active = ui::LoadBitmap(kActiveChannel);
    slider->SetPos(50); // centre 40
    ui::Dib expected = channel;
    ui::CopyRect(expected, 35, 0, thumb, 0, 0, 10, 8);
    EXPECT_EQ(0, ShowsWithin(slider, expected)) << "thumb";

    // The thumb's own key from its pixel at (0, 0): its frame shows the channel.
    ASSERT_TRUE(slider->SetThumbBitmaps(kThumb, 0, TRUE, CBitmapSlider::kKeyFromPixel, 0, 0));
    expected = channel;
    ui::CopyRectKeyed(expected, 35, 0, thumb, 0, 0, 10, 8, thumb.GetPixel(0, 0));
    EXPECT_EQ(0, ShowsWithin(slider, expected)) << "keyed thumb";

    // Left of the thumb centre, the active channel.
    ASSERT_TRUE(slider->SetChannelBitmaps(kChannel, kActiveChannel, FALSE, 0));
    EXPECT_EQ(wxSize(80, 8), slider->GetSize());
    ui::CopyRect(expected, 0, 0, active, 0, 0, 40, 8);
    ui::CopyRectKeyed(expected, 35, 0, thumb, 0, 0, 10, 8, thumb.GetPixel(0, 0));
    EXPECT_EQ(0, ShowsWithin(slider, expected)) << "active channel";

    // Disabled: the whole channel and no thumb.
    slider->Enable(FALSE);
    EXPECT_EQ(0, ShowsWithin(slider, channel)) << "disabled";
}

} // namespace
