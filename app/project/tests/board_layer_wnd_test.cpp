// The whiteboard under a virtual X server: the board dialog hosted by a small frame standing in
// for the main view, strokes through a recording stand-in of the board library's factories and
// through the real library, the histories, backgrounds, tool bars, saving and printing.
#include <project/board_dialogs.h>
#include <project/board_layer_wnd.h>
#include <project/board_toolbars.h>
#include <project/print_dlg.h>

#include <shell/bitmap_slider.h>
#include <shell/button_ctrl.h>

#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>
#include <platform/ui/window_stacking.h>
#include <platform/ui/wx_window.h>

#include <gtest/gtest.h>

#include "screenshot.h"
#include "wx_test_support.h"

#include <wx/image.h>
#include <wx/imagpnm.h>
#include <wx/popupwin.h>
#include <wx/uiaction.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace BoardContentsInterface;
using test_support::PumpEvents;
using test_support::PumpUntil;

// --- a recording stand-in for the library's strokes --------------------------------------------

struct CallLog {
    std::mutex lock;
    std::vector<std::string> calls;
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(call);
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> hold(lock);
        return std::exchange(calls, {});
    }
};

class FakeStroke : public IStroke {
public:
    FakeStroke(CSlBitmap& target, INotify* notify, CallLog& log)
        : _target(target), _notify(notify), _log(log) {}
    ~FakeStroke() override {
        if (_worker.joinable())
            _worker.join();
    }
    void Detach() override { _log.Add("Detach"); }
    // As the library does: an immediate finish ends the stroke on its worker.
    void Finish(BOOL immediately) override {
        _log.Add(immediately ? "Finish(1)" : "Finish(0)");
        if (immediately)
            EndOnWorker();
    }
    void EndOnWorker() {
        if (_ending.exchange(true))
            return;
        _worker = std::thread([this] {
            _notify->OnStrokeRelease(this);
            _notify->OnStrokeEnd(this, RECT{0, 0, 0, 0});
        });
    }
    CSlBitmap& GetBitmap() override { return _target; }
    int Begin(int x, int y) override { return Queue("Begin", x, y, !_ending); }
    int MoveTo(int x, int y) override { return Queue("MoveTo", x, y, !_ending); }
    int End(int x, int y) override { return Queue("End", x, y, !_ending); }
    int Draw(RECT, SpanFn, void*) override { return 1; }
    DrawingObject* GetDrawingObject(DrawingObject* out) override { return out; }
    DrawingObjectArray* GetDrawingObjects(DrawingObjectArray* out) override { return out; }

private:
    int Queue(const char* what, int x, int y, bool taken) {
        _log.Add(std::string(what) + "(" + std::to_string(x) + "," + std::to_string(y) + ")");
        return taken ? 1 : 0;
    }
    CSlBitmap& _target;
    INotify* _notify;
    CallLog& _log;
    std::atomic<bool> _ending{false};
    std::thread _worker;
};

struct Recorder {
    static Recorder* current;
    CallLog log;
    std::vector<std::unique_ptr<FakeStroke>> strokes;
    board::Library library;

    Recorder() {
        current = this;
        library.createStroke = [](CSlBitmap& target, const Matrix3*, DrawingObjectArray*,
                                  IStroke::INotify* notify, const EnvironmentInfo*,
                                  const ToolInfo* tool, const LineInfo*,
                                  const SurfaceInfo*) -> IStroke* {
            Recorder& r = *current;
            r.log.Add("CreateStroke(" + std::to_string(tool ? tool->tool : -1) + ")");
            if (tool == nullptr || tool->tool < 100)
                return nullptr;
            r.strokes.push_back(std::make_unique<FakeStroke>(target, notify, r.log));
            return r.strokes.back().get();
        };
        board::SetLibrary(&library);
    }
    ~Recorder() {
        board::SetLibrary(nullptr);
        current = nullptr;
    }
};
Recorder* Recorder::current = nullptr;

// --- the fixture: a frame in the main view's place and the board dialog -------------------------

struct Monitor {
    RECT rect;
    DWORD flags;
};

void UseMonitors(const std::vector<Monitor>& monitors) {
    CDisplayMonitors::SetEnumerator([monitors] {
        std::vector<ui::MonitorInfo> list;
        for (const Monitor& m : monitors) {
            ui::MonitorInfo info;
            info.rcMonitor = m.rect;
            info.rcWork = m.rect;
            info.dwFlags = m.flags;
            list.push_back(info);
        }
        return list;
    });
}

class WhiteboardTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ui::LoadResourceLibrary(QK_RC_DIR);
        if (wxImage::FindHandler(wxBITMAP_TYPE_PNM) == nullptr)
            wxImage::AddHandler(new wxPNMHandler);
    }

    void SetUp() override {
        // One 640 x 480 monitor keeps the captures small.
        UseMonitors({{{0, 0, 640, 480}, 1}});
        view_ = new wxFrame(nullptr, wxID_ANY, "view", wxPoint(0, 0), wxSize(400, 300));
        ui::BindMessage(view_, WM_BOARD_SHOWN, [this](WPARAM shown, LPARAM) -> LRESULT {
            shown_.push_back(int(shown));
            return 0;
        });
        view_->Show();
        PumpEvents();
    }

    void TearDown() override {
        // The board goes before the recorded strokes that it may still hold.
        delete board_;
        board_ = nullptr;
        PumpEvents();
        recorder_.reset();
        view_->Destroy();
        PumpEvents();
        CDisplayMonitors::SetEnumerator(nullptr);
    }

    void OpenBoard() {
        board_ = new CBoardBgLayerDlg;
        board_->SetViewRect(RECT{0, 0, 400, 300});
        board_->SetViewWindow(ui::HandleOf(view_));
        ASSERT_TRUE(board_->Create());
        PumpEvents();
    }

    // A panel button, then the 100 ms show timer when the board was hidden.
    void Press(UINT id) {
        board_->GetPanel()->OnButton(id);
        clock_.Advance(100);
        PumpEvents();
    }

    std::vector<uint8_t> Tool() const { return board_->GetToolInfo().Bytes(); }
    std::vector<uint8_t> Line() const { return board_->GetLineInfo().Bytes(); }

    Recorder& Record() {
        recorder_ = std::make_unique<Recorder>();
        return *recorder_;
    }

    ui::ManualClock clock_;
    std::unique_ptr<Recorder> recorder_;
    wxFrame* view_ = nullptr;
    CBoardBgLayerDlg* board_ = nullptr;
    std::vector<int> shown_;
};

// --- strokes
// ---------------------------------------------------------------------------------------

TEST_F(WhiteboardTest, PressDragReleaseMakesOneStrokeAndAChangedToolEndsIt) {
    Recorder& recorder = Record();
    OpenBoard();
    Press(1018); // pen
    ASSERT_TRUE(board_->IsShown());
    CBoardLayerWnd* surface = board_->GetLayer();
    const wxPoint origin = surface->GetScreenPosition();

    wxUIActionSimulator sim;
    sim.MouseMove(origin + wxPoint(100, 100));
    PumpEvents();
    recorder.log.Take();
    sim.MouseDown();
    ASSERT_TRUE(PumpUntil([&] { return recorder.strokes.size() == 1; }));
    for (int i = 1; i <= 3; ++i) {
        const std::string move =
            "MoveTo(" + std::to_string(100 + 10 * i) + "," + std::to_string(100 + 5 * i) + ")";
        sim.MouseMove(origin + wxPoint(100 + 10 * i, 100 + 5 * i));
        PumpUntil([&] {
            std::lock_guard<std::mutex> hold(recorder.log.lock);
            return std::find(recorder.log.calls.begin(), recorder.log.calls.end(), move) !=
                   recorder.log.calls.end();
        });
    }
    sim.MouseUp();
    ASSERT_TRUE(PumpUntil([&] {
        std::lock_guard<std::mutex> hold(recorder.log.lock);
        return !recorder.log.calls.empty() && recorder.log.calls.back() == "Finish(0)";
    }));
    std::vector<std::string> calls = recorder.log.Take();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls.front(), "CreateStroke(200)");
    EXPECT_EQ(calls[1], "Begin(100,100)");
    EXPECT_EQ(calls[calls.size() - 2], "End(130,115)");
    EXPECT_EQ(calls.back(), "Finish(0)");
    for (size_t i = 2; i + 2 < calls.size(); ++i)
        EXPECT_EQ(calls[i].rfind("MoveTo(", 0), 0u) << calls[i];
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateStroke(200)"), 1);

    // A press before the library ended the stroke reuses it.
    surface->OnLButtonDown(5, 6);
    surface->OnLButtonUp(5, 6);
    EXPECT_EQ(recorder.log.Take(),
              (std::vector<std::string>{"Begin(5,6)", "End(5,6)", "Finish(0)"}));

    // A new surface record leaves the live stroke alone (event 12).
    EXPECT_TRUE(board_->SetSurfaceInfo(board::MakeSurfaceInfo(0x00FFFFFF).Bytes()));
    EXPECT_TRUE(recorder.log.Take().empty());
    EXPECT_NE(surface->GetCurrentStroke(), nullptr);

    // A new line record ends the live stroke at once; the next press uses the new records.
    Press(1019); // translucent pen
    EXPECT_EQ(recorder.log.Take(), (std::vector<std::string>{"Finish(1)"}));
    ASSERT_TRUE(PumpUntil([&] { return surface->LiveStrokeCount() == 0; }));
    EXPECT_EQ(surface->GetCurrentStroke(), nullptr);
    surface->OnLButtonDown(7, 8);
    EXPECT_EQ(recorder.log.Take(), (std::vector<std::string>{"CreateStroke(300)", "Begin(7,8)"}));
    surface->OnLButtonUp(7, 8);
}

TEST_F(WhiteboardTest, BeginRefusedByAnEndingStrokeStartsANewStroke) {
    Recorder& recorder = Record();
    OpenBoard();
    Press(1018);
    CBoardLayerWnd* surface = board_->GetLayer();
    surface->OnLButtonDown(1, 1);
    surface->OnLButtonUp(1, 1);
    // The library starts ending the stroke; the window has not heard of it yet.
    recorder.strokes.front()->EndOnWorker();
    surface->OnLButtonDown(2, 2);
    surface->OnLButtonUp(2, 2);
    ASSERT_TRUE(PumpUntil([&] { return surface->LiveStrokeCount() == 1; }));
    const std::vector<std::string> calls = recorder.log.Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "CreateStroke(200)"), 2);
    ASSERT_EQ(recorder.strokes.size(), 2u);
    EXPECT_EQ(surface->GetCurrentStroke(), recorder.strokes[1].get())
        << "the old stroke's release leaves the new one current";
}

TEST_F(WhiteboardTest, ClosingTheBoardWithALiveStrokeEndsItFirst) {
    Recorder& recorder = Record();
    OpenBoard();
    Press(1018);
    board_->GetLayer()->OnLButtonDown(3, 3);
    delete board_;
    board_ = nullptr;
    PumpEvents();
    // The stroke was told to end, and ended without reaching the dead window.
    const std::vector<std::string> calls = recorder.log.Take();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Finish(1)"), calls.end());
}

// The composed board after a real stroke: the background with the layer's pixels over it.
TEST_F(WhiteboardTest, RealStrokeComposesTheLayerOverTheBackground) {
    OpenBoard();
    Press(1018);
    CBoardLayerWnd* surface = board_->GetLayer();
    surface->OnLButtonDown(50, 60);
    for (int i = 1; i <= 10; ++i)
        surface->OnMouseMove(50 + 8 * i, 60 + 3 * i);
    surface->OnLButtonUp(130, 90);
    // The stroke ends after its finish delay, on the manual clock; every queued point is drawn.
    clock_.Advance(600);
    ASSERT_TRUE(PumpUntil([&] { return surface->LiveStrokeCount() == 0; }));
    EXPECT_EQ(surface->GetCurrentStroke(), nullptr);

    const CSlBitmap& layer = surface->GetLayer();
    const CSlBitmap& background = surface->GetBackground();
    const CSlBitmap& composed = surface->GetComposed();
    ASSERT_EQ(composed.GetWidth(), 640);
    int inked = 0;
    for (int y = 0; y < composed.GetHeight(); ++y) {
        const auto* l = reinterpret_cast<const uint32_t*>(layer.Row(y));
        const auto* b = reinterpret_cast<const uint32_t*>(background.Row(y));
        const auto* c = reinterpret_cast<const uint32_t*>(composed.Row(y));
        for (int x = 0; x < composed.GetWidth(); ++x) {
            const uint32_t a = l[x] >> 24;
            uint32_t expected = b[x];
            if (a != 0) {
                ++inked;
                expected = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    const uint32_t s = (l[x] >> shift) & 0xFF, d = (b[x] >> shift) & 0xFF;
                    expected |= ((s + d * (255 - a) / 255) & 0xFF) << shift;
                }
            }
            ASSERT_EQ(c[x], expected) << x << "," << y;
        }
    }
    EXPECT_GT(inked, 0) << "the pen left ink on the layer";

    // What the X server shows is the composed board.
    surface->Refresh();
    surface->Update();
    PumpEvents();
    const wxImage shot = test_support::Screenshot(surface);
    const wxImage expected = board::BitmapToImage(composed);
    ASSERT_TRUE(shot.IsOk());
    for (int y = 55; y < 95; y += 3)
        for (int x = 45; x < 135; x += 3) {
            ASSERT_EQ(shot.GetRed(x, y), expected.GetRed(x, y)) << x << "," << y;
            ASSERT_EQ(shot.GetGreen(x, y), expected.GetGreen(x, y)) << x << "," << y;
            ASSERT_EQ(shot.GetBlue(x, y), expected.GetBlue(x, y)) << x << "," << y;
        }
}

// --- records
// -----------------------------------------------------------------------------------------

TEST_F(WhiteboardTest, ModesAndBarsSetTheRecords) {
    OpenBoard();
    using Bytes = std::vector<uint8_t>;
    EXPECT_EQ(Tool(), (Bytes{6, 0, 0, 0, 100, 0})) << "mode 1 at creation";

    board::BoardState& state = board_->GetBoardState();
    state.colour = int32_t(RGB(0x11, 0x22, 0x33));
    struct Step {
        const char* what;
        std::function<void()> act;
        Bytes tool, line;
    };
    const Step steps[] = {
        {"pen",
         [&] { Press(1018); },
         {8, 0, 200, 0, 0xF4, 1, 1, 0},
         {12, 0, 0, 0, 5, 0, 0, 0, 0x33, 0x22, 0x11, 0xFF}},
        {"translucent pen",
         [&] { Press(1019); },
         {8, 0, 44, 1, 0xF4, 1, 2, 0},
         {12, 0, 0, 0, 15, 0, 0, 0, 0x33, 0x22, 0x11, 0x5F}},
        {"width bar closes at 9",
         [&] {
             state.SetCurrentWidth(9);
             board_->OnToolbarClosed(0, 0);
         },
         {8, 0, 44, 1, 0xF4, 1, 2, 0},
         {12, 0, 0, 0, 9, 0, 0, 0, 0x33, 0x22, 0x11, 0x5F}},
        {"colour bar closes on red, alpha kept",
         [&] {
             state.colour = int32_t(RGB(255, 0, 0));
             board_->OnToolbarClosed(1, 0);
         },
         {8, 0, 44, 1, 0xF4, 1, 2, 0},
         {12, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0xFF, 0x5F}},
        {"eraser",
         [&] { Press(1021); },
         {8, 0, 100, 0, 0, 0, 15, 0},
         {12, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0xFF, 0x5F}},
        {"width bar in eraser mode",
         [&] {
             state.SetCurrentWidth(20);
             board_->OnToolbarClosed(0, 0);
         },
         {8, 0, 100, 0, 0, 0, 20, 0},
         {12, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0xFF, 0x5F}},
        {"shape bar closes unpressed",
         [&] {
             board_->GetPanel()->OnButton(1020);
             board_->GetPanel()->GetShapeBar()->EndBar();
         },
         {8, 0, 0x90, 1, 0, 0, 1, 0x1A},
         {12, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0xFF, 0xFF}},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(Tool(), s.tool) << s.what;
        EXPECT_EQ(Line(), s.line) << s.what;
    }
    EXPECT_EQ(state.appliedMode, 4) << "the shape bar applies shape mode";
    EXPECT_EQ(board_->GetSurfaceInfo().Bytes(), (Bytes{8, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}));

    // Wrong records are refused and the current ones stay.
    EXPECT_FALSE(board_->SetToolInfo({8, 0, 0, 0, 100, 0, 0, 0}));
    EXPECT_FALSE(board_->SetToolInfo({8, 0, 201, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(board_->SetLineInfo({12, 0, 1, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(board_->SetSurfaceInfo({8, 0, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Tool(), (Bytes{8, 0, 0x90, 1, 0, 0, 1, 0x1A}));
    EXPECT_EQ(Line(), (Bytes{12, 0, 0, 0, 15, 0, 0, 0, 0, 0, 0xFF, 0xFF}));
}

// --- history and backgrounds ---------------------------------------------------------------------

uint32_t Pixel(const CSlBitmap& b, int x, int y) {
    return reinterpret_cast<const uint32_t*>(b.Row(y))[x];
}

TEST_F(WhiteboardTest, TheEleventhSaveDropsTheOldestOfEachHistory) {
    OpenBoard();
    CBoardLayerWnd* surface = board_->GetLayer();
    ASSERT_EQ(surface->GetHistoryCount(), 1) << "the start-up capture";
    surface->SetBackground(0);
    surface->SaveToHistory(); // green, second oldest
    surface->SetBackground(3);
    for (int i = 0; i < 8; ++i)
        surface->SaveToHistory();
    ASSERT_EQ(surface->GetHistoryCount(), 10);
    EXPECT_EQ(Pixel(*surface->GetBackgroundHistory()[8], 5, 5), 0xFF196117u);
    surface->SaveToHistory();
    EXPECT_EQ(surface->GetHistoryCount(), 10);
    EXPECT_EQ(surface->GetBackgroundHistory().size(), 10u);
    EXPECT_EQ(surface->GetThumbnailList().size(), 10u);
    EXPECT_EQ(Pixel(*surface->GetBackgroundHistory()[9], 5, 5), 0xFF196117u)
        << "the capture went, the green board is now the oldest";
    surface->SaveToHistory();
    for (const CSlBitmap* b : surface->GetBackgroundHistory())
        EXPECT_EQ(Pixel(*b, 5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(surface->GetThumbnailList().front()->GetWidth(), 60);
    EXPECT_EQ(surface->GetThumbnailList().front()->GetHeight(), 40);
}

TEST_F(WhiteboardTest, HistoryEntriesAreCentredOnWhiteOrStretched) {
    OpenBoard();
    CBoardLayerWnd* surface = board_->GetLayer();
    surface->SetBoardRect(0, 0, 100, 80);
    surface->SetBackground(0);
    surface->SaveToHistory(); // entry 0: 100 x 80 green
    const int entry = 4;

    // Larger: centred on white.
    surface->SetBoardRect(0, 0, 200, 100);
    surface->SetBackground(entry);
    const CSlBitmap& bg = surface->GetBackground();
    ASSERT_EQ(bg.GetWidth(), 200);
    EXPECT_EQ(Pixel(bg, 49, 50), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(bg, 50, 10), 0xFF196117u);
    EXPECT_EQ(Pixel(bg, 149, 89), 0xFF196117u);
    EXPECT_EQ(Pixel(bg, 150, 50), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(bg, 100, 9), 0xFFFFFFFFu);
    EXPECT_EQ(board_->GetBoardState().selectedMode, board_->GetBoardState().lastDrawingMode);

    // Narrower: stretched over the whole board.
    surface->SetBoardRect(0, 0, 50, 40);
    surface->SetBackground(entry);
    ASSERT_EQ(surface->GetBackground().GetWidth(), 50);
    EXPECT_EQ(Pixel(surface->GetBackground(), 0, 0), 0xFF196117u);
    EXPECT_EQ(Pixel(surface->GetBackground(), 49, 39), 0xFF196117u);

    // Beyond the history: nothing changes.
    const uint32_t before = Pixel(surface->GetBackground(), 0, 0);
    surface->SetBackground(entry + surface->GetHistoryCount());
    EXPECT_EQ(Pixel(surface->GetBackground(), 0, 0), before);
    EXPECT_EQ(surface->GetBackground().GetWidth(), 50);
}

TEST_F(WhiteboardTest, BoardPicturesSitInACentredFourByThreeAreaOrFromTheLeft) {
    OpenBoard();
    CBoardLayerWnd* surface = board_->GetLayer();
    const fs::path folder = fs::path(ui::ProgramFolder()) / "image";
    fs::create_directories(folder);
    struct Case {
        const char* file;
        int index, pictureHeight, boardWidth, boardHeight, left;
    };
    const Case cases[] = {
        {"music_board_full.bmp", 1, 30, 200, 90, 40}, // at least as tall: centred, 120 wide
        {"line_board_full.bmp", 2, 300, 200, 90, 0},  // taller than the board: from the left
    };
    for (const Case& c : cases) {
        wxImage picture(40, c.pictureHeight);
        picture.SetRGB(wxRect(0, 0, 40, c.pictureHeight), 255, 0, 0);
        ASSERT_TRUE(picture.SaveFile((folder / c.file).string(), wxBITMAP_TYPE_BMP));
        surface->SetBoardRect(0, 0, c.boardWidth, c.boardHeight);
        surface->SetBackground(c.index);
        const CSlBitmap& bg = surface->GetBackground();
        const int right = c.left + c.boardHeight * 4 / 3;
        if (c.left > 0) {
            EXPECT_EQ(Pixel(bg, c.left - 1, 45), 0xFFFFFFFFu) << c.file;
        }
        EXPECT_EQ(Pixel(bg, c.left, 45), 0xFFFF0000u) << c.file;
        EXPECT_EQ(Pixel(bg, right - 1, 45), 0xFFFF0000u) << c.file;
        EXPECT_EQ(Pixel(bg, right, 45), 0xFFFFFFFFu) << c.file;
        fs::remove(folder / c.file);
    }
}

TEST_F(WhiteboardTest, EarlyAndEmptyCallsAreHarmless) {
    IBoardHost* none = nullptr;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bare");
    auto* surface = new CBoardLayerWnd(none);
    ASSERT_TRUE(surface->Create(frame, RECT{0, 0, 10, 10}));
    EXPECT_FALSE(surface->InitBoard()) << "no board rectangle yet";
    surface->SaveToHistory();
    EXPECT_EQ(surface->GetHistoryCount(), 0);
    surface->SetBackground(5);
    surface->OnLButtonDown(1, 1);
    surface->OnLButtonUp(1, 1);
    EXPECT_EQ(surface->GetCurrentStroke(), nullptr);
    frame->Destroy();
    PumpEvents();
}

// A menu or tip taken off the screen just before the board opens (Whiteboard chosen from the
// View menu): the board's picture of the screen shows what it covered, not the menu.
TEST_F(WhiteboardTest, AWindowHiddenAsTheBoardOpensIsNotInItsPicture) {
    view_->SetBackgroundColour(wxColour(0, 128, 0));
    view_->Refresh();
    auto* menu = new wxPopupWindow(view_);
    menu->SetBackgroundColour(wxColour(255, 0, 0));
    menu->SetSize(60, 40, 120, 90);
    menu->Show();
    const wxRect over(80, 60, 60, 40); // inside the menu, in screen pixels
    ASSERT_TRUE(test_support::PumpUntil(
        [&] {
            const wxImage seen = test_support::Screenshot(wxRect(over.GetPosition(), wxSize(1, 1)));
            return seen.IsOk() && seen.GetRed(0, 0) == 255 && seen.GetGreen(0, 0) == 0;
        },
        10))
        << "the menu was never drawn";
    // Hidden, and the board opened, with no event handled between.
    menu->Hide();
    OpenBoard();
    const CSlBitmap& picture = board_->GetLayer()->GetBackground();
    int red = 0;
    for (int y = over.y; y < over.GetBottom(); ++y)
        for (int x = over.x; x < over.GetRight(); ++x)
            red += (Pixel(picture, x, y) & 0xFFFFFF) == 0xFF0000;
    EXPECT_EQ(0, red) << "the menu is in the board's picture";
    EXPECT_EQ(0xFF008000u, Pixel(picture, over.x, over.y));
    menu->Destroy();
}

// --- monitors
// ----------------------------------------------------------------------------------------

TEST_F(WhiteboardTest, ThePrimaryFlagPicksTheCapturedMonitor) {
    UseMonitors({{{0, 0, 640, 480}, 1}, {{640, 0, 1280, 512}, 0}});
    OpenBoard();
    CBoardLayerWnd* surface = board_->GetLayer();
    surface->SetMonitorFlags(0);
    surface->InitBoard();
    EXPECT_EQ(surface->GetBackground().GetHeight(), 512);
    surface->SetMonitorFlags(1);
    surface->InitBoard();
    EXPECT_EQ(surface->GetBackground().GetHeight(), 480);

    // A panel on the right monitor: the board covers exactly that monitor.
    board_->GetPanel()->Move(900, 100);
    PumpEvents();
    Press(1018);
    const wxRect r = board_->GetScreenRect();
    EXPECT_EQ(r, wxRect(640, 0, 640, 512));
    EXPECT_EQ(surface->GetBoardRect().left, 640);
    EXPECT_EQ(surface->GetBackground().GetWidth(), 640);
    EXPECT_EQ(surface->GetBackground().GetHeight(), 512);
}

// --- the panel and the bars
// ------------------------------------------------------------------------

TEST_F(WhiteboardTest, TheBoardShowsAfterItsTimerAndChangesToolsAtOnceWhileShown) {
    OpenBoard();
    // The panel and its bars have their sizes from the start, not a pixel square each.
    EXPECT_EQ(wxSize(45, 360), board_->GetPanel()->GetSize());
    EXPECT_EQ(wxSize(95, 66), board_->GetPanel()->GetWidthBar()->GetSize());
    EXPECT_EQ(wxSize(254, 48), board_->GetPanel()->GetColourBar()->GetSize());
    EXPECT_EQ(shown_, (std::vector<int>{0}));
    EXPECT_FALSE(board_->IsShown());
    EXPECT_TRUE(board_->GetPanel()->IsShown());

    board_->GetPanel()->OnButton(1018);
    EXPECT_FALSE(board_->IsShown()) << "the screen is captured first";
    EXPECT_FALSE(board_->GetPanel()->IsShown());
    clock_.Advance(99);
    EXPECT_FALSE(board_->IsShown());
    clock_.Advance(1);
    EXPECT_TRUE(board_->IsShown());
    EXPECT_TRUE(board_->GetPanel()->IsShown());

    board_->GetPanel()->OnButton(1021);
    EXPECT_EQ(board_->GetToolInfo().Word(2), 100) << "a second mode changes the tool at once";
    EXPECT_FALSE(ui::HasTimer(board_->GetHostHandle(), CBoardBgLayerDlg::kShowTimer));
    EXPECT_EQ(shown_, (std::vector<int>{0, 1, 1}));

    // Width and colour bars stay shut in mode 1.
    board_->GetPanel()->OnButton(1017);
    EXPECT_FALSE(board_->IsShown());
    board_->GetPanel()->OnButton(1022);
    board_->GetPanel()->OnButton(1023);
    EXPECT_FALSE(board_->GetPanel()->GetWidthBar()->IsShown());
    EXPECT_FALSE(board_->GetPanel()->GetColourBar()->IsShown());
}

TEST_F(WhiteboardTest, EscapeAndReturnCloseNothingAndThePanelFolds) {
    OpenBoard();
    Press(1018);
    wxUIActionSimulator sim;
    for (wxWindow* w :
         {static_cast<wxWindow*>(board_->GetLayer()), static_cast<wxWindow*>(board_->GetPanel())}) {
        w->SetFocus();
        PumpEvents();
        sim.Char(WXK_ESCAPE);
        sim.Char(WXK_RETURN);
        // Keys that close nothing leave nothing to wait for: a moment for them to arrive.
        PumpUntil([] { return false; }, 0.1);
    }
    EXPECT_TRUE(board_->IsShown());
    EXPECT_TRUE(board_->GetPanel()->IsShown());

    // The window takes its new size when the X server has made it: a busy one takes a while.
    const auto panelSize = [&](wxSize size) {
        return PumpUntil([&] { return board_->GetPanel()->GetClientSize() == size; }, 10);
    };
    board_->GetPanel()->OnButton(CBoardDlg::IDC_FOLD);
    EXPECT_TRUE(panelSize(wxSize(45, 35))) << "folded: " << board_->GetPanel()->GetClientSize().y;
    board_->GetPanel()->OnButton(CBoardDlg::IDC_FOLD);
    EXPECT_TRUE(panelSize(wxSize(45, 360)))
        << "unfolded: " << board_->GetPanel()->GetClientSize().y;

    EXPECT_EQ(board_->GetPanel()->ToolTipText(1017), ui::LoadString(3039));
    EXPECT_EQ(board_->GetPanel()->ToolTipText(1026), ui::LoadString(3048));
    EXPECT_EQ(board_->GetPanel()->ToolTipText(1027), "");
}

// The panel's picture narrows to a point at both ends, through the close button and the last
// tool button: a click on any part of a button's face still reaches the button, not the board.
TEST_F(WhiteboardTest, EveryPointOfEachPanelButtonTakesTheClick) {
    OpenBoard();
    Press(1018); // pen: the board is up beneath the panel
    CBoardDlg* panel = board_->GetPanel();
    ASSERT_TRUE(PumpUntil([&] { return board_->IsShownOnScreen() && panel->IsShownOnScreen(); }));
    std::vector<UINT> clicked;
    panel->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { clicked.push_back(UINT(e.GetId())); });

    // A click where a teacher found the close button dead: on the upper half of its face. It is
    // made again while it reaches nothing, until the window system has stacked the panel above
    // the board; a click that went to the board draws a dot there and is no answer.
    wxUIActionSimulator sim;
    const wxPoint corner = panel->GetScreenPosition();
    for (int tries = 0; tries < 20 && clicked.empty(); ++tries) {
        sim.MouseMove(corner + wxPoint(33, 17));
        PumpEvents();
        sim.MouseClick();
        PumpUntil([&] { return !clicked.empty(); }, 1);
    }
    EXPECT_EQ(clicked, (std::vector<UINT>{CBoardDlg::IDC_CLOSE}));

    // Every other point of each face: a click there goes to the window the X server finds under
    // the pointer, which is to be the button.
    auto reaches = [&](ButtonCtrl* button, const wxPoint& at) {
        sim.MouseMove(at);
        return PumpUntil([&] { return ui::IsUnderPointer(button); }, 10);
    };
    for (UINT id = CBoardDlg::IDC_FIRST; id <= CBoardDlg::IDC_CLOSE; ++id) {
        ButtonCtrl* button = panel->GetButton(id);
        ASSERT_NE(button, nullptr);
        const wxRect face = button->GetScreenRect();
        const int right = face.width - 1, bottom = face.height - 1;
        for (const wxPoint at :
             {wxPoint(0, 0), wxPoint(right / 2, 0), wxPoint(right, 0), wxPoint(0, bottom / 2),
              wxPoint(right / 2, bottom / 2), wxPoint(right, bottom / 2), wxPoint(0, bottom),
              wxPoint(right / 2, bottom), wxPoint(right, bottom)})
            EXPECT_TRUE(reaches(button, face.GetPosition() + at))
                << "at " << at.x << "," << at.y << " of button " << id;
    }
    // Folded, the panel keeps its top buttons whole.
    panel->OnButton(CBoardDlg::IDC_FOLD);
    PumpEvents();
    for (const UINT id : {CBoardDlg::IDC_FOLD, CBoardDlg::IDC_CLOSE}) {
        ButtonCtrl* button = panel->GetButton(id);
        const wxRect face = button->GetScreenRect();
        EXPECT_TRUE(reaches(button, face.GetTopRight())) << "folded, button " << id;
        EXPECT_TRUE(reaches(button, face.GetBottomLeft())) << "folded, button " << id;
    }
}

TEST_F(WhiteboardTest, WidthBarKeepsTheWidthInOneToTwenty) {
    OpenBoard();
    Press(1018);
    CBoardCtrlToolbar* bar = board_->GetPanel()->GetWidthBar();
    board_->GetPanel()->OnButton(1022);
    ASSERT_TRUE(bar->IsShown());
    EXPECT_EQ(bar->GetSlider()->GetPos(), 5);
    for (int i = 0; i < 10; ++i)
        bar->OnCommand(CBoardCtrlToolbar::IDC_SMALLER);
    EXPECT_EQ(board_->GetBoardState().CurrentWidth(), 1);
    for (int i = 0; i < 30; ++i)
        bar->OnCommand(CBoardCtrlToolbar::IDC_LARGER);
    EXPECT_EQ(board_->GetBoardState().CurrentWidth(), 20);
    EXPECT_EQ(bar->GetSlider()->GetPos(), 20);
    bar->EndBar();
    EXPECT_FALSE(bar->IsShown());
    EXPECT_EQ(board_->GetLineInfo().Word(4), 20);
}

TEST_F(WhiteboardTest, BackgroundBarOffersOneBoardFewerThanTheHistory) {
    OpenBoard();
    CBoardBBoardToolbar* bar = board_->GetPanel()->GetBackgroundBar();
    board_->GetPanel()->OnButton(1024);
    EXPECT_TRUE(bar->GetHistoryButtons().empty()) << "one saved board: the start-up capture";
    EXPECT_EQ(bar->GetSize(), wxSize(200, 50));
    bar->EndBar();
    for (int i = 0; i < 12; ++i)
        board_->GetLayer()->SaveToHistory();
    board_->GetPanel()->OnButton(1024);
    EXPECT_EQ(bar->GetHistoryButtons().size(), 9u);
    EXPECT_EQ(bar->GetSize(), wxSize(200, 500));
    bar->EndBar();
    PumpEvents();
    EXPECT_TRUE(bar->GetHistoryButtons().empty());
    EXPECT_EQ(shown_.back(), 0) << "closed without a choice: nothing applied";

    // A choice applies the board and shows it in the last drawing mode. (The bar is let map
    // first: a late map of the toolkit would show it again.)
    board_->GetPanel()->OnButton(1024);
    PumpUntil([&] { return bar->IsShownOnScreen(); });
    bar->OnCommand(CBoardBBoardToolbar::IDC_GREEN);
    PumpEvents();
    EXPECT_FALSE(bar->IsShown());
    EXPECT_TRUE(board_->IsShown());
    EXPECT_EQ(Pixel(board_->GetLayer()->GetBackground(), 3, 3), 0xFF196117u);
    EXPECT_EQ(board_->GetBoardState().appliedMode, 2);
}

TEST_F(WhiteboardTest, AClickInsideABarKeepsItOpenAndAClickOnTheBoardAppliesIt) {
    OpenBoard();
    Press(1018);
    CBoardDlg* panel = board_->GetPanel();
    CBoardColorToolbar* bar = panel->GetColourBar();
    wxUIActionSimulator sim;
    sim.MouseMove(panel->GetScreenRect().GetRight() + 20, 200);
    PumpEvents();
    panel->OnButton(1023);
    PumpEvents();
    ASSERT_TRUE(bar->IsShown());
    // A pick on the palette keeps the bar open.
    bar->OnLButtonDown(30 + 16 * 2 + 5, 15); // the third swatch of row 1
    PumpEvents();
    EXPECT_EQ(board_->GetBoardState().colour, int32_t(RGB(128, 0, 0)));
    EXPECT_TRUE(bar->IsShown());

    sim.MouseMove(board_->GetLayer()->GetScreenPosition() + wxPoint(300, 400));
    PumpEvents();
    sim.MouseClick();
    ASSERT_TRUE(PumpUntil([&] { return !bar->IsShown(); }));
    EXPECT_EQ(board_->GetLineInfo().DWord(8), 0xFF800000u);
}

// One bar at a time: a press on the panel, on another bar's button or on its drag strip, ends the
// open bar, which applies its choice as when a click on the board ends it.
TEST_F(WhiteboardTest, APressOnThePanelEndsTheOpenBar) {
    OpenBoard();
    Press(1018);
    CBoardDlg* panel = board_->GetPanel();
    ASSERT_TRUE(PumpUntil([&] { return board_->IsShownOnScreen() && panel->IsShownOnScreen(); }));
    struct Bar {
        UINT button;
        CBoardToolbar* bar;
        std::string name;
    };
    const Bar bars[] = {{1022, panel->GetWidthBar(), "width"},
                        {1023, panel->GetColourBar(), "colour"},
                        {1020, panel->GetShapeBar(), "shape"},
                        {1024, panel->GetBackgroundBar(), "background"}};
    const auto shown = [&] {
        std::vector<std::string> names;
        for (const Bar& b : bars)
            if (b.bar->IsShown())
                names.push_back(b.name);
        return names;
    };
    // Each bar is let map before it is ended: a late map of the toolkit would show it again.
    const auto open = [&](const Bar& b) {
        panel->OnButton(b.button);
        return PumpUntil([&] { return b.bar->IsShownOnScreen(); });
    };
    wxUIActionSimulator sim;
    for (const Bar& first : bars) {
        for (const Bar& next : bars) {
            ASSERT_TRUE(open(first)) << first.name;
            ASSERT_TRUE(open(next)) << next.name;
            EXPECT_EQ(shown(), std::vector<std::string>{next.name})
                << first.name << ", then " << next.name;
            panel->EndOpenBar();
        }
        // The drag strip, between the top buttons and the first mode button, clicked.
        ASSERT_TRUE(open(first));
        sim.MouseMove(panel->GetScreenPosition() + wxPoint(22, 30));
        ASSERT_TRUE(PumpUntil([&] { return ui::IsUnderPointer(panel); }));
        sim.MouseClick();
        EXPECT_TRUE(PumpUntil([&] { return shown().empty(); }))
            << first.name << " stays open after a click on the drag strip";
    }

    // A colour picked is applied when the next bar ends the colour bar.
    ASSERT_TRUE(open(bars[1]));
    panel->GetColourBar()->OnLButtonDown(30 + 16 * 2 + 5, 15); // the third swatch of row 1
    ASSERT_TRUE(open(bars[0]));
    EXPECT_EQ(board_->GetLineInfo().DWord(8), 0xFF800000u);
}

// --- saving and printing -------------------------------------------------------------------------

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "board-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Decodes a JPEG with djpeg into a PPM and reads its pixels.
wxImage Djpeg(const fs::path& jpeg, const fs::path& ppm) {
    const std::string command =
        "djpeg -pnm -outfile '" + ppm.string() + "' '" + jpeg.string() + "'";
    if (std::system(command.c_str()) != 0)
        return wxImage();
    wxImage image;
    image.LoadFile(ppm.string(), wxBITMAP_TYPE_PNM);
    return image;
}

TEST_F(WhiteboardTest, SavedJpegMatchesTheBoard) {
    TempFolder temp;
    ui::ScriptedFileDialogs dialogs;
    ui::SetFileDialogSink(&dialogs);
    OpenBoard();
    Press(1018);
    board_->GetLayer()->SetBackground(0);
    const wxImage board = board::BitmapToImage(board_->GetLayer()->GetComposed());
    const fs::path file = temp.path() / "board.jpg";
    dialogs.Answer({file.string()});
    board_->OnBoardCommand(ID_BOARD_SAVE);
    ui::SetFileDialogSink(nullptr);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].kind, ui::FileDialogKind::Save);
    EXPECT_EQ(dialogs.Requests()[0].filter, "JPG File (*.jpg)|*.jpg||");
    // The box belongs to the panel, kept above other windows, so that it stands above it too; it
    // starts in the user's pictures (or home) folder, not wherever the program was started.
    EXPECT_EQ(dialogs.Requests()[0].owner, static_cast<wxWindow*>(board_->GetPanel()));
    EXPECT_EQ(dialogs.Requests()[0].initial_dir, ui::UserFolderPath(ui::UserFolder::Pictures));
    EXPECT_TRUE(fs::is_directory(dialogs.Requests()[0].initial_dir));
    EXPECT_FALSE(board_->IsShown()) << "saving hides the board";
    EXPECT_EQ(shown_.back(), 0);

    const wxImage decoded = Djpeg(file, temp.path() / "board.ppm");
    ASSERT_TRUE(decoded.IsOk());
    ASSERT_EQ(decoded.GetSize(), board.GetSize());
    for (int y = 0; y < board.GetHeight(); y += 7)
        for (int x = 0; x < board.GetWidth(); x += 7) {
            ASSERT_NEAR(decoded.GetRed(x, y), board.GetRed(x, y), 8) << x << "," << y;
            ASSERT_NEAR(decoded.GetGreen(x, y), board.GetGreen(x, y), 8) << x << "," << y;
            ASSERT_NEAR(decoded.GetBlue(x, y), board.GetBlue(x, y), 8) << x << "," << y;
        }

    // A second save while the board is hidden by the first asks for a file again and saves the
    // same board, and the board stays hidden: the panel says pointer and the desktop takes the
    // clicks.
    ui::SetFileDialogSink(&dialogs);
    const fs::path again = temp.path() / "again.jpg";
    dialogs.Answer({again.string()});
    Press(1025); // lets the show timer's 100 ms pass too
    EXPECT_EQ(dialogs.Requests().size(), 2u);
    EXPECT_FALSE(board_->IsShown());
    EXPECT_TRUE(board_->GetPanel()->IsShown());
    EXPECT_FALSE(ui::HasTimer(board_->GetHostHandle(), CBoardBgLayerDlg::kShowTimer));
    EXPECT_EQ(shown_.back(), 0);
    EXPECT_EQ(fs::file_size(again), fs::file_size(file));

    // A place it cannot be written to is said so.
    ui::MessageBoxRecorder boxes;
    const std::string nowhere = (temp.path() / "no such folder" / "board.jpg").string();
    dialogs.Answer({nowhere});
    Press(1025);
    ui::SetFileDialogSink(nullptr);
    EXPECT_EQ(boxes.Lines(),
              (std::vector<std::string>{"The board could not be saved as " + nowhere + "."}));
    EXPECT_FALSE(board_->IsShown());

    // The next drawing mode brings the board up as from the pointer.
    Press(1018);
    EXPECT_TRUE(board_->IsShown());
}

TEST_F(WhiteboardTest, PrintingGoesThroughThePrintDialogAndLeavesNoPicture) {
    TempFolder temp;
    OpenBoard();
    Press(1018);
    struct Case {
        const char* what;
        std::string dataFolder;
    };
    const Case cases[] = {{"with a project", temp.path().string()}, {"without a project", ""}};
    for (const Case& c : cases) {
        board::SetDataFolderSource([&] { return c.dataFolder; });
        std::string printed;
        bool pdfWritten = false;
        const fs::path pdf = temp.path() / "board.pdf";
        board::SetPrintRunner([&](wxWindow* parent, const std::string& path) {
            printed = path;
            CPrintDlg dialog(parent, path);
            pdfWritten = print::RenderPdf(path, dialog.GetSettings(), 0, pdf.string());
        });
        board_->OnBoardCommand(ID_BOARD_PRINT);
        board::SetPrintRunner(nullptr);
        board::SetDataFolderSource(nullptr);
        ASSERT_FALSE(printed.empty()) << c.what;
        EXPECT_EQ(fs::path(printed).filename(), "tmpPrint.jpg") << c.what;
        if (!c.dataFolder.empty()) {
            EXPECT_EQ(fs::path(printed).parent_path(), temp.path()) << c.what;
        } else {
            EXPECT_NE(fs::path(printed).parent_path(), fs::path("/")) << c.what;
        }
        EXPECT_TRUE(pdfWritten) << c.what;
        EXPECT_GT(fs::file_size(pdf), 1000u) << c.what;
        EXPECT_FALSE(fs::exists(printed)) << c.what;
        EXPECT_FALSE(fs::exists(fs::path(printed).parent_path()) && c.dataFolder.empty())
            << "the private folder went too";
        fs::remove(pdf);
    }

    // A project folder the picture cannot be written to prints nothing and says so.
    const std::string gone = (temp.path() / "gone").string();
    board::SetDataFolderSource([&] { return gone; });
    bool ran = false;
    board::SetPrintRunner([&](wxWindow*, const std::string&) { ran = true; });
    ui::MessageBoxRecorder boxes;
    board_->OnBoardCommand(ID_BOARD_PRINT);
    board::SetPrintRunner(nullptr);
    board::SetDataFolderSource(nullptr);
    EXPECT_FALSE(ran);
    EXPECT_EQ(boxes.Lines(), (std::vector<std::string>{"The board could not be written to " + gone +
                                                       " for printing, so nothing was printed."}));
    EXPECT_FALSE(fs::exists(gone));
}

} // namespace
