// Teach mode and Make mode's page bar in the real main view: a project trained from shared page
// pictures, the picture camera showing a page, the manual clock for the recognition ticks, sounds
// to a fake sink and message boxes to a recorder. A scripted recognition covers the rules of
// acceptance.
#include "link_opening.h"
#include "main_view.h"
#include "make_frame.h"
#include "make_page_bar.h"
#include "picture_windows.h"
#include "shell_windows.h"
#include "teach_frame.h"

#include <camera/app_access.h>
#include <camera/dib_image.h>
#include <camera/image_editor.h>
#include <platform/media/media.h>
#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_resources.h>
#include <platform/ui/wx_window.h>
#include <project/link_files_dlg.h>
#include <project/match_prog_dlg.h>
#include <project/path_helpers.h>
#include <project/picture_file.h>
#include <project/thumb_list_ctrl.h>
#include <project/varano_doc.h>

#include "file_size_limit.h"
#include "media_files.h"
#include "screen.h"
#include "temp_dir.h"
#include "test_data.h"
#include "wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/tooltip.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <wx/uiaction.h>

#include <wx/dcmemory.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <system_error>

// After the test headers: Xlib's macros name some of their types.
#include <X11/Xlib.h>

namespace {

const bool kHeadless = [] {
    setenv("QK318_MEDIA_DEVICES", "simulated", 1);
    setenv("QK318_AUDIO_SINK", "fakesink", 1);
    return true;
}();

// A button's tool tip as shown.
std::string Tip(ButtonCtrl& button) {
    return button.GetToolTip() ? button.GetToolTip()->GetTip().ToStdString(wxConvUTF8) : "";
}

constexpr UINT kEnterTeach = 1451;
constexpr UINT kEnterCamera = 1452;

// Every database tick at once.
struct ImmediateWindow : MatchProgWindow {
    std::vector<UINT_PTR> timers;
    int ended = 0;
    void SetTimer(UINT_PTR id, UINT) override { timers.push_back(id); }
    void KillTimer(UINT_PTR) override {}
    void SetProgress(int) override {}
    void EndDialog(int result) override { ended = result; }
};

// A camera view of a shared page as the camera delivers it (640 × 480).
cv::Mat CameraView(const std::string& query) {
    cv::Mat view = cv::imread(test_support::test_data_file("pages/queries/" + query));
    cv::resize(view, view, cv::Size(640, 480), 0, 0, cv::INTER_LINEAR);
    return view;
}

class ScriptedRecognition : public TeachRecognition {
public:
    std::deque<std::pair<int, std::string>> results;
    std::vector<BYTE> bits = std::vector<BYTE>(320 * 240 * 3, 0x80);
    int captures = 0;
    void CaptureFrame() override { ++captures; }
    int Recognize(std::string& label) override {
        if (results.empty())
            return 0;
        auto [value, name] = results.front();
        results.pop_front();
        label = name;
        return value;
    }
    const BYTE* GetDisplayBits() override { return bits.data(); }
};

class TeachTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    }
    void SetUp() override {
        ASSERT_FALSE(dir_.path().empty());
        setenv("QK318_REGISTRY_DIR", (dir_.path() + "/registry").c_str(), 1);
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        SetProgramFolder(FromNativePath(QK318_PROGRAM_DIR));
        camera_picture_ = dir_.path() + "/camera.png";
        ASSERT_TRUE(cv::imwrite(camera_picture_, CameraView("syn_logo_0.jpg")));
        camera_ = media::AddPictureCamera(camera_picture_, CCameraGraphManager::ProductId(4));
        host_ = MakeShellDocumentHost();
        doc_ = std::make_unique<CVaranoDoc>(*host_);
        SetMainDoc(doc_.get());
        SetLinkOpener([this](const std::string& target) {
            opened_.push_back(target);
            return true;
        });
        frame_ = new CMainFrame;
        frame_->SetSize(0, 0, 1024, 768);
        frame_->Show();
        view_ = frame_->GetView();
        ASSERT_TRUE(test_support::PumpUntil([&] { return view_->IsShownOnScreen(); }));
        ASSERT_EQ(0, view_->StartCamera());
        clock_.Advance(8000);
        test_support::PumpEvents();
        teach_ = dynamic_cast<CVaranoInnerTeach*>(view_->GetInnerFrame(2));
        ASSERT_NE(nullptr, teach_);
    }
    void TearDown() override {
        if (teach_)
            teach_->SetRecognition(nullptr);
        // The program closes its frame when its camera goes: the frame goes first, so that the
        // camera's removal, announced on the next pump, reaches no frame (not the next test's).
        test_support::DestroyNow(frame_);
        SetLinkOpener(nullptr);
        media::RemovePictureCamera(camera_);
        test_support::PumpEvents();
        SetMainDoc(nullptr);
        SetProgramFolder("");
        doc_.reset();
        host_.reset();
        CoUninitialize();
        unsetenv("QK318_REGISTRY_DIR");
    }

    std::string Folder() const { return FromNativePath(dir_.path() + "/Lesson"); }
    std::string Stored(const std::string& file) const { return Folder() + "\\" + file; }
    std::string Native(const std::string& file) const { return ToNativePath(Stored(file)); }

    // The model's picture at 80 × 60 ("logo-7": logo's).
    cv::Mat SmallModel(const std::string& page) {
        if (small_.empty()) {
            const std::string model = page.substr(0, page.find('-'));
            cv::resize(cv::imread(test_support::test_data_file("pages/models/" + model + ".jpg")),
                       small_, cv::Size(80, 60), 0, 0, cv::INTER_AREA);
        }
        return small_;
    }
    cv::Mat small_;

    // The project Lesson with pages of the shared pictures (logo, coins, ...; "logo-7" is a page
    // of its own with a small picture of logo), each with one content page of eight link slots;
    // `train` builds its database. Opened in the document.
    void MakeProject(const std::vector<std::string>& pages, bool train,
                     const std::function<void(CProjectXml&)>& links = {}) {
        namespace fs = std::filesystem;
        for (const char* sub : {"Image", "DB", "Sound", "Data"})
            fs::create_directories(dir_.path() + "/Lesson/" + sub);
        CProjectXml xml;
        ASSERT_EQ(S_OK, xml.CreateProject("Lesson", "Lesson.ndb", Folder()));
        for (const std::string& page : pages) {
            const std::string picture = Stored("Image\\" + page + ".jpg");
            if (page.find('-') == std::string::npos)
                fs::copy_file(test_support::test_data_file("pages/models/" + page + ".jpg"),
                              ToNativePath(picture));
            else // many pages: a small picture of the model reads fast
                ASSERT_TRUE(cv::imwrite(ToNativePath(picture), SmallModel(page)));
            ASSERT_EQ(S_OK, xml.AddFileInfo(picture));
            ASSERT_EQ(S_OK, xml.SetCameraImageName(xml.GetFileInfoCount() - 1, page + ".jpg"));
            ASSERT_EQ(S_OK, xml.AddContentPage(xml.GetFileInfoCount() - 1, 8, picture));
            for (int slot = 0; slot < 8; ++slot)
                ASSERT_EQ(S_OK, xml.AddLinkItem(xml.GetFileInfoCount() - 1, 0, slot, ""));
        }
        if (links)
            links(xml);
        if (train) {
            ImmediateWindow window;
            CMatchProgDlg dialog(window);
            std::set<std::string> removed;
            dialog.Init(&xml, Folder() + "\\DB", "Lesson", &removed);
            dialog.OnInitDialog();
            for (int tick = 0; tick <= xml.GetFileInfoCount() + 1 && window.ended == 0; ++tick)
                dialog.OnTimer(window.timers.back());
            ASSERT_EQ(IDOK, window.ended);
        }
        ASSERT_EQ(S_OK, xml.Save(Stored("Lesson.nvp")));
        ASSERT_TRUE(doc_->OnOpenDocument(Stored("Lesson.nvp")));
        doc_->SetModifiedFlag(FALSE);
    }
    void Link(CProjectXml& xml, int page, int slot, UINT type, const std::string& path,
              BOOL autoRun = FALSE, const std::string& title = "") {
        ASSERT_EQ(S_OK, xml.AddLinkItem(page, 0, slot, path));
        ASSERT_EQ(S_OK, xml.SetIconType(page, 0, slot, type));
        ASSERT_EQ(S_OK, xml.SetAutoRun(page, 0, slot, autoRun));
        ASSERT_EQ(S_OK, xml.SetIconTitle(page, 0, slot, title));
    }
    std::string Sound(const std::string& name) {
        EXPECT_TRUE(test_support::MakeSoundFile(Native("Sound/" + name), 5));
        return Stored("Sound\\" + name);
    }
    void Tick(int n = 1) {
        for (int i = 0; i < n; ++i)
            clock_.Advance(CVaranoInnerTeach::kRecognitionPeriod);
    }
    // Ticks until the page is accepted; the number of ticks taken, or -1.
    int TicksUntilLabel(const std::string& label, int limit = 8) {
        for (int i = 1; i <= limit; ++i) {
            Tick();
            if (teach_->GetLastLabel() == label)
                return i;
        }
        return -1;
    }
    std::vector<int> ShownLinks() {
        std::vector<int> shown;
        for (int i = 0; i < CVaranoInnerTeach::kLinkButtons; ++i)
            if (teach_->GetLinkButton(i).IsShown())
                shown.push_back(i);
        return shown;
    }
    LONG PlayVolume() {
        IGraphBuilder* graph = teach_->GetSoundPlayer().GetPlayGraph();
        ComPtr<IBasicAudio> audio;
        LONG level = 1;
        if (graph && graph->QueryInterface(IID_IBasicAudio, audio.put_void()) == S_OK)
            audio->get_Volume(&level);
        return level;
    }
    // The camera's frames with a page on them.
    void WaitForCameraFrame() {
        ASSERT_TRUE(test_support::PumpUntil([&] {
            int w = 0, h = 0;
            BYTE* bits = nullptr;
            const int got = view_->GetCameraWnd()->GetCurrentFrame(&w, &h, &bits);
            delete[] bits;
            return got == 1;
        }));
    }

    // The camera shows a grey page with a red band at its top.
    void ShowMarkedPage() {
        cv::Mat marked(480, 640, CV_8UC3, cv::Scalar(128, 128, 128));
        marked(cv::Rect(0, 0, 640, 120)).setTo(cv::Scalar(0, 0, 255));
        ASSERT_TRUE(cv::imwrite(dir_.path() + "/marked.png", marked));
        std::filesystem::rename(dir_.path() + "/marked.png", camera_picture_);
        ASSERT_TRUE(test_support::PumpUntil([&] {
            int w = 0, h = 0;
            BYTE* bits = nullptr;
            const bool red = view_->GetCameraWnd()->GetCurrentFrame(&w, &h, &bits) == 1 &&
                             bits[(size_t(h - 1) * w) * 3 + 2] > 200;
            delete[] bits;
            return red;
        }));
    }

    test_support::TempDir dir_{"qk318-teach"};
    ui::ManualClock clock_;
    ui::MessageBoxRecorder boxes_;
    std::string camera_picture_;
    int camera_ = 0;
    std::unique_ptr<DocumentHost> host_;
    std::unique_ptr<CVaranoDoc> doc_;
    CMainFrame* frame_ = nullptr;
    CVaranoView* view_ = nullptr;
    CVaranoInnerTeach* teach_ = nullptr;
    std::vector<std::string> opened_;
};

TEST_F(TeachTest, APageUnderTheCameraIsRecognisedWithItsLinksAndItsSound) {
    std::string sound;
    MakeProject({"logo", "coins"}, true, [&](CProjectXml& xml) {
        sound = Sound("a.wav");
        std::ofstream(Native("Data/notes.txt")) << "notes";
        Link(xml, 0, 0, 5, sound, TRUE, "Song");
        Link(xml, 0, 3, 1, Stored("Data\\notes.txt"), FALSE, "Notes");
    });
    WaitForCameraFrame();
    view_->OnToolbarCommand(kEnterTeach);
    ASSERT_EQ(2, doc_->GetWorkMode());
    ASSERT_TRUE(teach_->IsRecognitionOn());

    const int ticks = TicksUntilLabel("logo.jpg");
    ASSERT_GT(ticks, 0) << "page A not accepted";
    EXPECT_LE(ticks, 4);
    EXPECT_GE(teach_->GetPreviewDraws(), ticks);
    EXPECT_EQ(0, teach_->GetCurrentPage());
    EXPECT_EQ(std::vector<int>({0, 1}), ShownLinks());
    EXPECT_EQ("Song", teach_->GetLinkButton(0).GetIconTextStatic()->GetLabel());
    EXPECT_EQ("Notes", teach_->GetLinkButton(1).GetIconTextStatic()->GetLabel());
    EXPECT_EQ(Native("Data/notes.txt"), Tip(teach_->GetLinkButton(1)));
    // The captions have their place on the buttons once they are drawn.
    for (int i : {0, 1}) {
        ButtonCtrl& button = teach_->GetLinkButton(i);
        wxWindow* caption = button.GetIconTextStatic();
        EXPECT_TRUE(test_support::PumpUntil(
            [&] {
                button.Refresh();
                button.Update();
                return caption->GetSize().GetWidth() > 50 && caption->GetSize().GetHeight() > 10;
            },
            10))
            << i << ": " << caption->GetSize().GetWidth() << " x "
            << caption->GetSize().GetHeight();
        EXPECT_TRUE(caption->IsShown());
    }
    EXPECT_EQ(Stored("Image\\logo.jpg"), teach_->GetCurrentPicturePath());
    EXPECT_TRUE(teach_->GetPictureWindow()->HasPicture());
    // The sound waits for the next tick, and plays at the slider's volume.
    EXPECT_EQ(sound, teach_->GetAutoRunSoundPath());
    EXPECT_EQ(0, teach_->GetSoundPlayer().GetPlayState());
    Tick();
    EXPECT_EQ(2, teach_->GetSoundPlayer().GetPlayState());
    EXPECT_EQ(100 * 50 - 5000, PlayVolume());
    EXPECT_TRUE(teach_->GetPlayerButton(CVaranoInnerTeach::kPlay).GetCheck());
    EXPECT_TRUE(teach_->GetPlayerButton(CVaranoInnerTeach::kStop).IsEnabled());

    // Lying there, the page is not accepted again: acceptance would release the sound's graph.
    Tick(4);
    EXPECT_NE(0, teach_->GetSoundPlayer().GetPlayState());
    EXPECT_TRUE(teach_->GetPlayerButton(CVaranoInnerTeach::kStop).IsEnabled());

    // Button 1 shows slot 3 and opens it.
    wxCommandEvent click(wxEVT_BUTTON, CVaranoInnerTeach::kFirstLink + 1);
    teach_->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(std::vector<std::string>{Native("Data/notes.txt")}, opened_);

    // Leaving Teach mode and coming back finds the same page again.
    view_->OnToolbarCommand(kEnterCamera);
    EXPECT_FALSE(teach_->IsRecognitionOn());
    EXPECT_EQ(0, teach_->GetSoundPlayer().GetPlayState());
    EXPECT_TRUE(ShownLinks().empty());
    view_->OnToolbarCommand(kEnterTeach);
    EXPECT_GT(TicksUntilLabel("logo.jpg"), 0);
}

TEST_F(TeachTest, FullScreenGoesOnRecognisingWithoutLinkButtonsOrPreview) {
    MakeProject({"logo", "coins"}, true, [&](CProjectXml& xml) {
        std::ofstream(Native("Data/notes.txt")) << "notes";
        Link(xml, 0, 0, 1, Stored("Data\\notes.txt"));
    });
    WaitForCameraFrame();
    view_->OnToolbarCommand(kEnterTeach);
    view_->ToggleFullScreen();
    test_support::PumpEvents();
    ASSERT_EQ(1, view_->IsFullScreen());
    {
        // The hint to leave stands whole in the top edge, above the picture.
        const wxSize size = teach_->GetClientSize();
        wxBitmap buffer(size);
        {
            wxMemoryDC dc(buffer);
            teach_->DrawBackground(dc, wxRect(size));
        }
        const wxImage shot = buffer.ConvertToImage();
        const int top = teach_->GetPictureWindow()->GetPosition().y;
        int above = 0, below = 0;
        wxRect letters;
        for (int y = 0; y < std::min(size.y, top + 20); ++y)
            for (int x = std::max(0, size.x - 320); x < size.x; ++x)
                if (shot.GetRed(x, y) < 90 && shot.GetGreen(x, y) < 90 && shot.GetBlue(x, y) < 90) {
                    ++(y < top ? above : below);
                    if (y < top)
                        letters.Union(wxRect(x, y, 1, 1));
                }
        EXPECT_GT(above, 20) << "the hint is drawn";
        EXPECT_EQ(below, 0) << "the hint reaches under the picture, which hides it";
        // Read at a glance: letters of a size, on a plain ground with no edge's dots in it.
        EXPECT_GE(letters.height, 11);
        int dots = 0;
        for (int y = letters.y; y <= letters.GetBottom(); ++y)
            for (int x = letters.x; x <= letters.GetRight(); ++x)
                dots += shot.GetBlue(x, y) > shot.GetRed(x, y) + 25;
        EXPECT_EQ(0, dots) << "the ground under the hint is not plain";
    }
    const int draws = teach_->GetPreviewDraws();
    EXPECT_GT(TicksUntilLabel("logo.jpg"), 0);
    EXPECT_EQ(0, teach_->GetCurrentPage());
    EXPECT_TRUE(ShownLinks().empty());
    EXPECT_EQ(draws, teach_->GetPreviewDraws());
    EXPECT_FALSE(teach_->GetPreviewWindow()->IsShown());

    // Page B takes the camera's file by a rename, as a camera switching pictures does.
    const std::string next = dir_.path() + "/next.png";
    ASSERT_TRUE(cv::imwrite(next, CameraView("syn_coins_1.jpg")));
    std::filesystem::rename(next, camera_picture_);
    ASSERT_GT(TicksUntilLabel("coins.jpg", 12), 0) << "page B not accepted";
    EXPECT_EQ(1, teach_->GetCurrentPage());
    EXPECT_TRUE(ShownLinks().empty());
    EXPECT_EQ(draws, teach_->GetPreviewDraws());
}

TEST_F(TeachTest, ThePreviewIsUpright) {
    ShowMarkedPage();
    view_->OnToolbarCommand(kEnterTeach);
    test_support::PumpEvents();
    Tick();
    test_support::PumpEvents();
    const ui::Dib shot = test_support::GrabWindow(teach_->GetPreviewWindow());
    ASSERT_GT(shot.Height(), 100);
    const COLORREF top = shot.GetPixel(98, 10), bottom = shot.GetPixel(98, 130);
    EXPECT_GT(GetRValue(top), 200);
    EXPECT_LT(GetGValue(top), 60);
    EXPECT_LT(GetRValue(bottom), 160);
    EXPECT_GT(GetGValue(bottom), 100);
}

TEST_F(TeachTest, ThePlayersCaptionStandsClearOfItsControls) {
    // The caption's pixels in the title piece: those that differ from the gradient of their row.
    const wxImage title = ui::LoadBitmapResource(786).ConvertToImage();
    ASSERT_TRUE(title.IsOk());
    wxRect caption;
    for (int y = 0; y < title.GetHeight(); ++y)
        for (int x = 0; x < title.GetWidth(); ++x) {
            int differs = 0;
            for (int c = 0; c < 3; ++c)
                differs = std::max(
                    differs, std::abs(int(title.GetData()[(y * title.GetWidth() + x) * 3 + c]) -
                                      int(title.GetData()[y * title.GetWidth() * 3 + c])));
            if (differs > 60)
                caption =
                    caption.IsEmpty() ? wxRect(x, y, 1, 1) : caption.Union(wxRect(x, y, 1, 1));
        }
    ASSERT_GT(caption.width, 20) << "no caption in the title piece";
    view_->OnToolbarCommand(kEnterTeach);
    for (bool full : {false, true}) {
        SCOPED_TRACE(full ? "full screen" : "in the window");
        if (full)
            view_->ToggleFullScreen();
        test_support::PumpEvents();
        ASSERT_EQ(full ? 1 : 0, view_->IsFullScreen());
        // The piece is drawn centred right of the panel, 9 pixels above the bottom.
        const wxSize size = teach_->GetClientSize();
        const int panel = full ? 0 : CVaranoInnerTeach::kPanelWidth;
        wxRect shown = caption;
        shown.Offset((size.x - panel - title.GetWidth()) / 2 + panel,
                     size.y - title.GetHeight() - 9);
        shown.Inflate(1);
        for (int id = CVaranoInnerTeach::kStop; id <= CVaranoInnerTeach::kVolume; ++id) {
            wxWindow* control = teach_->FindWindow(id);
            ASSERT_NE(nullptr, control) << id;
            EXPECT_FALSE(control->GetRect().Intersects(shown))
                << "control " << id << " covers the caption";
        }
        wxWindow* picture = teach_->FindWindow(CVaranoInnerTeach::kPicture);
        ASSERT_NE(nullptr, picture);
        EXPECT_LE(picture->GetRect().GetBottom(), shown.GetTop()) << "the picture covers it";
    }
    view_->ToggleFullScreen();
}

class ScriptedTeachTest : public TeachTest {
protected:
    void Enter() {
        teach_->SetRecognition(&script_);
        view_->OnToolbarCommand(kEnterTeach);
    }
    ScriptedRecognition script_;
};

TEST_F(ScriptedTeachTest, OnlyAMatchAboveOneOfANewPageIsAccepted) {
    MakeProject({"logo", "coins"}, false);
    Enter();
    const struct {
        int value;
        const char* label;
        const char* accepted; // the last label after the tick
    } table[] = {
        {-99, "", ""},
        {1, "logo.jpg", ""},
        {0, "logo.jpg", ""},
        {2, "logo.jpg", "logo.jpg"},
        {50, "logo.jpg", "logo.jpg"},
        {1, "coins.jpg", "logo.jpg"},
        {3, "coins.jpg", "coins.jpg"},
        {3, "nothing.jpg", "nothing.jpg"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << row.value << " " << row.label);
        script_.results.push_back({row.value, row.label});
        Tick();
        EXPECT_EQ(row.accepted, teach_->GetLastLabel());
    }
    EXPECT_EQ(-1, teach_->GetCurrentPage()) << "a label of no page";
    EXPECT_EQ(int(std::size(table)), script_.captures);
}

TEST_F(ScriptedTeachTest, OfTwoAutoRunSoundsTheLaterPlays) {
    std::string first, second;
    MakeProject({"logo"}, false, [&](CProjectXml& xml) {
        first = Sound("first.wav");
        second = Sound("second.wav");
        Link(xml, 0, 1, 5, first, TRUE);
        Link(xml, 0, 4, 6, second, TRUE);
    });
    Enter();
    script_.results.push_back({5, "logo.jpg"});
    Tick();
    EXPECT_EQ(second, teach_->GetAutoRunSoundPath());
    EXPECT_EQ(0, teach_->GetSoundPlayer().GetPlayState());
    Tick();
    EXPECT_EQ(2, teach_->GetSoundPlayer().GetPlayState());
    // An autorun sound's button leaves the sound to the tick.
    wxCommandEvent click(wxEVT_BUTTON, CVaranoInnerTeach::kFirstLink);
    teach_->GetEventHandler()->ProcessEvent(click);
    EXPECT_TRUE(opened_.empty());
}

// Play is drawn pressed while an automatic sound plays, on every page that starts one, and
// released once the sound has ended.
TEST_F(ScriptedTeachTest, PlayStaysPressedWhileEachAutoPlayedSoundPlays) {
    MakeProject({"logo", "coins"}, false, [&](CProjectXml& xml) {
        Link(xml, 0, 0, 5, Sound("a.wav"), TRUE);
        Link(xml, 1, 0, 5, Sound("b.wav"), TRUE);
    });
    Enter();
    // Sounds that take their time, as on a loudspeaker.
    const std::string sink = std::getenv("QK318_AUDIO_SINK") ? std::getenv("QK318_AUDIO_SINK") : "";
    setenv("QK318_AUDIO_SINK", "fakeaudiosink", 1);
    struct Restore {
        const std::string& sink;
        ~Restore() { setenv("QK318_AUDIO_SINK", sink.c_str(), 1); }
    } restore{sink};
    ButtonCtrl& play = teach_->GetPlayerButton(CVaranoInnerTeach::kPlay);
    for (const char* page : {"logo.jpg", "coins.jpg", "logo.jpg"}) {
        SCOPED_TRACE(page);
        script_.results.push_back({5, page});
        Tick(2); // recognised, then started
        ASSERT_EQ(2, teach_->GetSoundPlayer().GetPlayState());
        EXPECT_TRUE(play.GetCheck());
        // The next ticks come once the sound is under way, as the recognition's do.
        ASSERT_TRUE(test_support::PumpUntil([&] {
            IGraphBuilder* graph = teach_->GetSoundPlayer().GetPlayGraph();
            ComPtr<IMediaSeeking> seeking;
            LONGLONG at = 0;
            return graph && graph->QueryInterface(IID_IMediaSeeking, seeking.put_void()) == S_OK &&
                   seeking->GetCurrentPosition(&at) == S_OK && at > 0;
        }));
        Tick(2);
        EXPECT_EQ(2, teach_->GetSoundPlayer().GetPlayState());
        EXPECT_TRUE(play.GetCheck()) << "released while the sound plays";
    }
    // The five seconds of the last sound run out.
    EXPECT_TRUE(test_support::PumpUntil([&] {
        Tick();
        return teach_->GetSoundPlayer().GetPlayState() != 2;
    }));
    Tick();
    EXPECT_FALSE(play.GetCheck());
}

TEST_F(ScriptedTeachTest, UnmutingPlaysAtTheSlidersLastPosition) {
    MakeProject({"logo"}, false,
                [&](CProjectXml& xml) { Link(xml, 0, 0, 5, Sound("a.wav"), TRUE); });
    Enter();
    script_.results.push_back({5, "logo.jpg"});
    Tick(2);
    ASSERT_EQ(2, teach_->GetSoundPlayer().GetPlayState());
    auto send = [&](int id) {
        wxCommandEvent click(wxEVT_BUTTON, id);
        teach_->GetEventHandler()->ProcessEvent(click);
    };
    send(CVaranoInnerTeach::kMute);
    EXPECT_EQ(-10000, PlayVolume());
    ui::SendMessage(ui::HandleOf(teach_), WM_SLIDER_DRAG, CVaranoInnerTeach::kVolume, 40);
    EXPECT_EQ(-10000, PlayVolume()) << "muted stays silent";
    send(CVaranoInnerTeach::kMute);
    EXPECT_EQ(40 * 50 - 5000, PlayVolume());
    EXPECT_EQ(0, teach_->IsMuted());
}

TEST_F(ScriptedTeachTest, AlternatePicturesFollowTheContentPageCount) {
    MakeProject({"logo", "coins", "blox"}, false, [&](CProjectXml& xml) {
        // logo: 2 content pages; coins: 4.
        ASSERT_EQ(S_OK, xml.AddContentPage(0, 8, Stored("Image\\coins.jpg")));
        for (const char* extra : {"logo", "blox", "coins"})
            ASSERT_EQ(S_OK,
                      xml.AddContentPage(1, 8, Stored(std::string("Image\\") + extra + ".jpg")));
    });
    Enter();
    ButtonCtrl& previous = teach_->GetPlayerButton(CVaranoInnerTeach::kPrevious);
    ButtonCtrl& next = teach_->GetPlayerButton(CVaranoInnerTeach::kNext);
    const struct {
        const char* label;
        bool next;
    } pages[] = {{"logo.jpg", false}, {"blox.jpg", false}, {"coins.jpg", true}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.label);
        script_.results.push_back({5, page.label});
        Tick();
        EXPECT_FALSE(previous.IsEnabled());
        EXPECT_EQ(page.next, next.IsEnabled());
    }
    // Four content pages: pictures 1 and 2 follow the page's own; next stops at 4 - 2.
    teach_->NextPicture();
    EXPECT_EQ(1, teach_->GetPictureIndex());
    EXPECT_EQ(Stored("Image\\blox.jpg"), teach_->GetCurrentPicturePath());
    EXPECT_TRUE(previous.IsEnabled());
    EXPECT_TRUE(next.IsEnabled());
    teach_->NextPicture();
    EXPECT_EQ(2, teach_->GetPictureIndex());
    EXPECT_FALSE(next.IsEnabled());
    teach_->PreviousPicture();
    teach_->PreviousPicture();
    EXPECT_EQ(0, teach_->GetPictureIndex());
    EXPECT_FALSE(previous.IsEnabled());
    EXPECT_TRUE(next.IsEnabled());
    EXPECT_EQ(Stored("Image\\logo.jpg"), teach_->GetCurrentPicturePath());
}

TEST_F(ScriptedTeachTest, AZoomedPageShowsTheHandAndPrintsWhatIsShown) {
    MakeProject({"logo", "coins"}, false);
    Enter();
    // Nothing recognised yet: nothing to print.
    EXPECT_EQ("", view_->PictureToPrint(2));
    boxes_.Clear();
    view_->PrintPicture();
    EXPECT_EQ(std::vector<UINT>{3018}, boxes_.Ids());
    script_.results.push_back({5, "coins.jpg"});
    Tick();
    EXPECT_EQ(Native("Image\\coins.jpg"), view_->PictureToPrint(2));

    // The page picture's mouse reports reach the frame through the view.
    CSCGDIPlus* picture = teach_->GetPictureWindow();
    const struct {
        int zoomIns;
        WPARAM what;
        UINT cursor; // 0: the arrow
    } rows[] = {{0, 0, 0}, {0, 1, 322}, {0, 2, 0}, {1, 0, 321}, {1, 2, 321}, {2, 1, 321}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.zoomIns << " zoom steps, report " << row.what);
        ui::SendMessage(ui::HandleOf(picture), WM_PICTURE_ZOOM, kPictureZoom, 2);
        for (int i = 0; i < row.zoomIns; ++i)
            view_->OnToolbarCommand(1465);
        ASSERT_EQ(row.zoomIns > 0, picture->GetZoom() != 100);
        ui::SendMessage(ui::HandleOf(view_), WM_PICTURE_MOUSE, row.what, 0);
        EXPECT_EQ(row.cursor, teach_->GetPictureCursor());
    }
}

TEST_F(ScriptedTeachTest, KeysOnReleaseSwitchRecognitionAndStepPictures) {
    MakeProject({"logo"}, false, [&](CProjectXml& xml) {
        for (const char* extra : {"coins", "blox"})
            ASSERT_EQ(S_OK,
                      xml.AddContentPage(0, 8, Stored(std::string("Image\\") + extra + ".jpg")));
    });
    Enter();
    CMainToolbar* bar = view_->GetMainToolbar();
    auto key = [&](int code) {
        wxKeyEvent up(wxEVT_KEY_UP);
        up.m_keyCode = code;
        up.SetEventObject(teach_->GetPictureWindow());
        teach_->GetPictureWindow()->GetEventHandler()->ProcessEvent(up);
    };
    // Left does nothing before a page is found; F5 switches the recognition and the bar's button.
    key(WXK_LEFT);
    EXPECT_EQ(0, teach_->GetPictureIndex());
    key(WXK_F5);
    EXPECT_FALSE(teach_->IsRecognitionOn());
    EXPECT_TRUE(bar->GetButtonCheck(18));
    script_.results.push_back({5, "logo.jpg"});
    Tick();
    EXPECT_EQ("", teach_->GetLastLabel()) << "no tick while off";
    key(WXK_F5);
    EXPECT_TRUE(teach_->IsRecognitionOn());
    EXPECT_FALSE(bar->GetButtonCheck(18));
    Tick();
    ASSERT_EQ("logo.jpg", teach_->GetLastLabel());
    // Three content pages: one step to the right, then the arrow stops.
    key(WXK_RIGHT);
    EXPECT_EQ(1, teach_->GetPictureIndex());
    key(WXK_RIGHT);
    EXPECT_EQ(1, teach_->GetPictureIndex());
    key(WXK_LEFT);
    EXPECT_EQ(0, teach_->GetPictureIndex());
    // The view's recognition button switches it too, and is drawn pressed while it is off.
    view_->OnToolbarCommand(1468);
    EXPECT_FALSE(teach_->IsRecognitionOn());
    EXPECT_TRUE(bar->GetButtonCheck(18));
    view_->OnToolbarCommand(1468);
    EXPECT_TRUE(teach_->IsRecognitionOn());
    EXPECT_FALSE(bar->GetButtonCheck(18));
    // The menu's "On" only turns it on and "Off" only off, each given twice; F5 and the menu
    // leave the button and the menu's marks alike.
    const struct {
        UINT command; // 0: F5
        bool on;
    } steps[] = {{32794, true},  {32794, true}, {32793, false}, {32793, false}, {0, true},
                 {32793, false}, {0, true},     {32794, true},  {0, false},     {32794, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        if (step.command == 0)
            key(WXK_F5);
        else
            view_->OnCommand(step.command);
        EXPECT_EQ(step.on, teach_->IsRecognitionOn() != 0);
        EXPECT_EQ(!step.on, bar->GetButtonCheck(18));
        bool enabled = false, onMarked = false, offMarked = false;
        view_->GetCommandState(32794, &enabled, &onMarked);
        view_->GetCommandState(32793, &enabled, &offMarked);
        EXPECT_EQ(step.on, onMarked);
        EXPECT_EQ(!step.on, offMarked);
    }
}

// The Teach menu marks "On" while the recognition runs and "Off" while it does not, however it
// was switched; a click on a marked entry leaves it marked. Outside Teach mode both are greyed.
TEST_F(ScriptedTeachTest, TheTeachMenuMarksWhetherRecognitionRuns) {
    MakeProject({"logo"}, false);
    wxMenuBar* bar = frame_->GetMenuBar();
    ASSERT_NE(nullptr, bar);
    wxMenu* teachMenu = nullptr;
    wxMenuItem* onItem = bar->FindItem(ui::ToolkitCommandId(32794), &teachMenu);
    wxMenuItem* offItem = bar->FindItem(ui::ToolkitCommandId(32793));
    ASSERT_NE(nullptr, onItem);
    ASSERT_NE(nullptr, offItem);
    ASSERT_TRUE(onItem->IsCheckable());
    ASSERT_TRUE(offItem->IsCheckable());
    EXPECT_EQ("Recognition &On", onItem->GetItemLabel());
    // As the desktop's menu does: a click flips the entry's mark before the command comes.
    auto click = [&](wxMenuItem* item) {
        item->Check(!item->IsChecked());
        wxCommandEvent event(wxEVT_MENU, item->GetId());
        event.SetEventObject(teachMenu);
        frame_->GetEventHandler()->ProcessEvent(event);
    };
    auto f5 = [&] {
        wxKeyEvent up(wxEVT_KEY_UP);
        up.m_keyCode = WXK_F5;
        up.SetEventObject(teach_->GetPictureWindow());
        teach_->GetPictureWindow()->GetEventHandler()->ProcessEvent(up);
    };
    const struct {
        const char* step;
        std::function<void()> act;
        bool enabled, on, off; // as the menu shows them when it opens
    } table[] = {
        {"Make mode", [&] { view_->OnToolbarCommand(1450); }, false, false, false},
        {"Teach mode", [&] { Enter(); }, true, true, false},
        {"On again", [&] { click(onItem); }, true, true, false},
        {"Off", [&] { click(offItem); }, true, false, true},
        {"Off again", [&] { click(offItem); }, true, false, true},
        {"F5", f5, true, true, false},
        {"the bar's button", [&] { view_->OnToolbarCommand(1468); }, true, false, true},
        {"On", [&] { click(onItem); }, true, true, false},
        {"Camera mode", [&] { view_->OnToolbarCommand(1452); }, false, false, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.step);
        row.act();
        teachMenu->UpdateUI();
        EXPECT_EQ(row.enabled, onItem->IsEnabled());
        EXPECT_EQ(row.enabled, offItem->IsEnabled());
        EXPECT_EQ(row.on, onItem->IsChecked());
        EXPECT_EQ(row.off, offItem->IsChecked());
    }
    // The Camera menu's Freeze and Compare View show their state the same way.
    wxMenu* cameraMenu = nullptr;
    wxMenuItem* freeze = bar->FindItem(ui::ToolkitCommandId(32808), &cameraMenu);
    wxMenuItem* compare = bar->FindItem(ui::ToolkitCommandId(32805));
    ASSERT_NE(nullptr, freeze);
    ASSERT_NE(nullptr, compare);
    ASSERT_TRUE(compare->IsCheckable());
    for (bool frozen : {true, false}) {
        click(freeze);
        cameraMenu->UpdateUI();
        EXPECT_EQ(frozen, !view_->IsPreviewRunning());
        EXPECT_EQ(frozen, freeze->IsChecked());
        EXPECT_FALSE(compare->IsChecked());
    }
}

// Every link is opened or the teacher is told why not: what would run as a program is refused
// whatever its name and mode bits, a document is opened whatever its mode bits (files from a
// stick carry the execute bit), and a link to what is gone names it.
TEST_F(ScriptedTeachTest, ALinkIsOpenedOrItsBoxSaysWhyNot) {
    namespace fs = std::filesystem;
    const fs::perms runnable = fs::perms(0755);
    MakeProject({"logo", "coins"}, false, [&](CProjectXml& xml) {
        std::ofstream(Native("Data/run.sh")) << "#!/bin/sh\n";
        fs::permissions(Native("Data/run.sh"), runnable);
        std::ofstream(Native("Data/app.desktop")) << "[Desktop Entry]\n";
        std::ofstream(Native("Data/script.txt")) << "#!/bin/sh\n";
        std::ofstream(Native("Data/page.pdf")) << "%PDF-1.4\n";
        fs::permissions(Native("Data/page.pdf"), runnable);
        const char elf[] = {'\x7f', 'E', 'L', 'F', 2, 1, 1, 0}; // a 64-bit program's first bytes
        std::ofstream(Native("Data/viewer.pdf"), std::ios::binary).write(elf, sizeof elf);
        fs::permissions(Native("Data/viewer.pdf"), runnable);
        Link(xml, 0, 0, 1, Stored("Data\\run.sh"));
        Link(xml, 0, 1, 1, Stored("Data\\app.desktop"));
        Link(xml, 0, 2, 1, Stored("Data\\script.txt"));
        Link(xml, 0, 3, 2, "file:///etc/passwd");
        Link(xml, 0, 4, 1, Stored("Data\\gone.pdf"));
        Link(xml, 0, 5, 2, "https://example.org/page");
        Link(xml, 0, 6, 3, Stored("Data"));
        Link(xml, 0, 7, 4, Stored("Data\\page.pdf"));
        Link(xml, 1, 0, 1, Stored("Data\\viewer.pdf"));
        Link(xml, 1, 1, 2, "www.example.org");
        Link(xml, 1, 2, 3, Stored("Gone"));
        Link(xml, 1, 3, 1, Stored("Data"));
        Link(xml, 1, 4, 2, "HTTP://example.org/");
    });
    Enter();
    const std::string program =
        " could not be opened: it would run as a program, and a link never starts a program.";
    const struct {
        const char* page;
        int button;
        std::string opened; // empty: nothing
        UINT box;           // the box's number; 0 for a box of the program's own words
        std::string said;   // empty: no box
    } table[] = {
        {"logo.jpg", 0, "", 0, "The file \"run.sh\"" + program},
        {"logo.jpg", 1, "", 0, "The file \"app.desktop\"" + program},
        {"logo.jpg", 2, "", 0, "The file \"script.txt\"" + program},
        {"logo.jpg", 3, "", 0,
         "The web address file:///etc/passwd could not be opened: only addresses that begin "
         "with http:// or https:// are opened."},
        {"logo.jpg", 4, "", 3015, "The linked file cannot be found.\n\n" + Native("Data/gone.pdf")},
        {"logo.jpg", 5, "https://example.org/page", 0, ""},
        {"logo.jpg", 6, Native("Data"), 0, ""},
        {"logo.jpg", 7, Native("Data/page.pdf"), 0, ""},
        {"coins.jpg", 0, "", 0, "The file \"viewer.pdf\"" + program},
        {"coins.jpg", 1, "", 0,
         "The web address www.example.org could not be opened: only addresses that begin with "
         "http:// or https:// are opened."},
        {"coins.jpg", 2, "", 0, "The folder \"Gone\" could not be opened: it is no longer there."},
        {"coins.jpg", 3, "", 0, "The file \"Data\" could not be opened: it is not a file."},
        {"coins.jpg", 4, "HTTP://example.org/", 0, ""},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(std::string(row.page) + " " + std::to_string(row.button));
        if (teach_->GetLastLabel() != row.page) {
            script_.results.push_back({5, row.page});
            Tick();
            ASSERT_EQ(row.page, teach_->GetLastLabel());
        }
        opened_.clear();
        boxes_.Clear();
        wxCommandEvent click(wxEVT_BUTTON, CVaranoInnerTeach::kFirstLink + row.button);
        teach_->GetEventHandler()->ProcessEvent(click);
        EXPECT_EQ(row.opened.empty() ? std::vector<std::string>{}
                                     : std::vector<std::string>{row.opened},
                  opened_);
        if (row.said.empty()) {
            EXPECT_TRUE(boxes_.Boxes().empty());
            continue;
        }
        ASSERT_EQ(1u, boxes_.Boxes().size());
        EXPECT_EQ(row.box, boxes_.Boxes()[0].id);
        EXPECT_EQ(row.said, boxes_.Boxes()[0].text);
    }
}

// What the box says when a link's opener gives up, by the link's kind and how the opener ended.
TEST(LinkOpenFailure, SaysWhichLinkAndWhy) {
    const struct {
        UINT type;
        const char* path;
        int status;
        const char* said;
    } table[] = {
        {1, "C:\\Lesson\\Data\\notes.txt", 3,
         "The file \"notes.txt\" could not be opened: no program is set up on this computer to "
         "open this kind of file."},
        {5, "C:\\Lesson\\Sound\\a.wav", kNoOpener,
         "The file \"a.wav\" could not be opened: no program is set up on this computer to open "
         "this kind of file."},
        {4, "C:\\Lesson\\Data\\p.png", 4,
         "The file \"p.png\" could not be opened: the program that opens this kind of file did "
         "not start or reported an error."},
        {2, "https://example.org/page", 3,
         "The web address https://example.org/page could not be opened: no web browser is set "
         "up on this computer."},
        {2, "https://example.org/page", 137,
         "The web address https://example.org/page could not be opened: the web browser did not "
         "start or reported an error."},
        {3, "C:\\Lesson\\Data", 2,
         "The folder \"Data\" could not be opened: it is no longer there."},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.said, LinkOpenFailureText(row.type, row.path, row.status)) << row.status;
}

// The desktop's opener that gives up, as it does with no program for the file: the teacher is
// told in the program's box once it gave up, and not while an opener that starts goes on.
TEST_F(ScriptedTeachTest, ALinkWhoseOpenerGivesUpIsSaidSo) {
    MakeProject({"logo"}, false, [&](CProjectXml& xml) {
        std::ofstream(Native("Data/notes.txt")) << "notes";
        Link(xml, 0, 0, 1, Stored("Data\\notes.txt"));
    });
    Enter();
    script_.results.push_back({5, "logo.jpg"});
    Tick();
    SetLinkOpener(nullptr);
    const char* saved = std::getenv("PATH");
    const std::string path = saved ? saved : "";
    std::filesystem::create_directory(dir_.path() + "/bin");
    const std::string opener = dir_.path() + "/bin/xdg-open";
    const struct {
        const char* script;
        bool told;
    } openers[] = {
        {"#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n", true},
        {"#!/bin/sh\ntouch \"$1.opened\"\nsleep 15\n", false}, // a viewer that stays open
    };
    for (const auto& row : openers) {
        SCOPED_TRACE(row.script);
        std::ofstream(opener) << row.script;
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        setenv("PATH", (dir_.path() + "/bin:" + path).c_str(), 1);
        boxes_.Clear();
        wxCommandEvent click(wxEVT_BUTTON, CVaranoInnerTeach::kFirstLink);
        teach_->GetEventHandler()->ProcessEvent(click);
        setenv("PATH", path.c_str(), 1);
        if (row.told) {
            EXPECT_TRUE(test_support::PumpUntil([&] { return !boxes_.Boxes().empty(); }));
            ASSERT_EQ(1u, boxes_.Boxes().size());
            EXPECT_EQ(LinkOpenFailureText(1, Stored("Data\\notes.txt"), 3),
                      boxes_.Boxes().front().text);
        } else {
            EXPECT_TRUE(test_support::PumpUntil(
                [&] { return std::filesystem::exists(Native("Data/notes.txt") + ".opened"); }));
            test_support::PumpEvents();
            EXPECT_TRUE(boxes_.Boxes().empty());
        }
    }
}

// The Make frame's side of the page bar, recorded.
struct RecordingOwner : MakePageOwner {
    std::vector<int> selected;
    int noPage = 0;
    std::vector<int> alternates;
    void SelectPage(int page) override { selected.push_back(page); }
    void ShowNoPagePicture() override { ++noPage; }
    void ReloadAlternates(int page) override { alternates.push_back(page); }
};

class PageBarTest : public TeachTest {
protected:
    void Open(int pages) {
        const std::vector<std::string> all = {"logo",   "coins", "blox", "defocus",
                                              "retina", "robot", "ihc"};
        MakeProject(std::vector<std::string>(all.begin(), all.begin() + pages), false);
        doc_->SetWorkMode(1);
        bar_ = new CMakeWorkToolBar;
        ASSERT_TRUE(bar_->Create(view_->GetInnerFrame(1), 11102, &owner_));
        bar_->SetSize(0, 0, 600, 100);
        bar_->ReloadPageList();
    }
    CProjFolderListCtrl& List() { return *bar_->GetListCtrl(); }
    void Select(std::initializer_list<long> items) {
        for (long item : items)
            List().SetItemState(item, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (int p = 0; p < doc_->GetProjectXml().GetFileInfoCount(); ++p)
            names.push_back(doc_->GetProjectXml().GetCameraImageName(p));
        return names;
    }
    CMakeWorkToolBar* bar_ = nullptr;
    RecordingOwner owner_;
};

TEST_F(PageBarTest, DeletingRemovesTheLaterPageFirstAndSelectsTheSuccessor) {
    Open(7);
    ASSERT_EQ(7, List().GetItemCount());
    // The user renamed page 5's item: its own picture is still the one deleted.
    List().SetItemText(5, "logo.jpg");
    Select({2, 5});
    EXPECT_EQ((std::vector<long>{5, 2}), bar_->GetSelectedPages());
    bar_->DeleteSelectedPages();
    EXPECT_EQ(
        (std::vector<std::string>{"logo.jpg", "coins.jpg", "defocus.jpg", "retina.jpg", "ihc.jpg"}),
        Names());
    EXPECT_EQ(5, List().GetItemCount());
    EXPECT_EQ((std::vector<int>{6, 3}), owner_.selected);
    EXPECT_EQ(2, bar_->GetPageToSelect());
    bar_->SelectPendingPage();
    EXPECT_EQ(2, owner_.selected.back()) << "page 2's successor, now at 2";
    EXPECT_EQ(std::vector<int>{2}, owner_.alternates);
    EXPECT_TRUE(doc_->IsModified());
    const std::list<std::string>& removed = doc_->GetRemovedFileList();
    for (const char* file : {"Image\\robot.jpg", "Image\\blox.jpg", "Sound\\robot.mp3"})
        EXPECT_NE(removed.end(), std::find(removed.begin(), removed.end(), Stored(file))) << file;
    EXPECT_EQ(removed.end(), std::find(removed.begin(), removed.end(), Stored("Image\\logo.jpg")));
    EXPECT_EQ(2u, doc_->GetRemovedPageSet().size());
}

TEST_F(PageBarTest, TheMenuFollowsTheSelectionAndAClickShowsOnePage) {
    Open(3);
    const struct {
        std::initializer_list<long> selected;
        bool remove, rename;
    } table[] = {{{}, false, false}, {{1}, true, true}, {{0, 2}, true, false}};
    for (const auto& row : table) {
        for (long item = 0; item < 3; ++item)
            List().SetItemState(item, 0, wxLIST_STATE_SELECTED);
        Select(row.selected);
        const std::unique_ptr<wxMenu> menu = bar_->CreateContextMenu();
        ASSERT_NE(nullptr, menu);
        EXPECT_EQ(row.remove, menu->IsEnabled(ui::ToolkitCommandId(32776)));
        EXPECT_EQ(row.rename, menu->IsEnabled(ui::ToolkitCommandId(32777)));
        // Select All and Properties do nothing here: they are not offered.
        EXPECT_EQ(2u, menu->GetMenuItemCount());
        owner_.selected.clear();
        bar_->OnListClick();
        EXPECT_EQ(row.selected.size() == 1 ? std::vector<int>{1} : std::vector<int>{},
                  owner_.selected);
    }
    bar_->OnCommand(32776);
    EXPECT_EQ((std::vector<std::string>{"coins.jpg"}), Names());
}

// The keys that move through the list show the page as a click does; other keys show nothing.
TEST_F(PageBarTest, KeysThatMoveThroughTheListShowThePage) {
    Open(3);
    const struct {
        int key;
        bool shows;
    } table[] = {{WXK_DOWN, true},
                 {WXK_HOME, true},
                 {WXK_NUMPAD_PAGEUP, true},
                 {'A', false},
                 {WXK_F2, false}};
    for (const auto& row : table) {
        SCOPED_TRACE(row.key);
        for (long item = 0; item < 3; ++item)
            List().SetItemState(item, 0, wxLIST_STATE_SELECTED);
        Select({2});
        owner_.selected.clear();
        wxKeyEvent up(wxEVT_KEY_UP);
        up.m_keyCode = row.key;
        up.SetEventObject(&List());
        List().GetEventHandler()->ProcessEvent(up);
        test_support::PumpEvents();
        EXPECT_EQ(row.shows ? std::vector<int>{2} : std::vector<int>{}, owner_.selected);
    }
}

TEST_F(PageBarTest, DeletingTheOnlyPageShowsTheDefaultPicture) {
    Open(1);
    doc_->GetNextImageFileName();
    Select({0});
    bar_->DeleteSelectedPages();
    EXPECT_EQ(0, List().GetItemCount());
    EXPECT_EQ(std::vector<int>{-1}, owner_.selected);
    EXPECT_EQ(1, owner_.noPage);
    EXPECT_EQ(-1, bar_->GetPageToSelect());
    EXPECT_EQ(0, doc_->GetPictureCounter());
}

TEST_F(PageBarTest, NamesAreTrimmedAndAtMostThirtySixCharacters) {
    Open(2);
    const struct {
        std::string text;
        bool taken;
        UINT box; // 0: none
    } table[] = {
        {std::string(36, 'n'), true, 0}, {std::string(37, 'n'), false, 2158},
        {" \t ", false, 2157},           {"\t page.jpg ", true, 0},
        {"page.jpg", false, 0},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.text);
        boxes_.Clear();
        const std::string before = doc_->GetProjectXml().GetCameraImageName(1);
        EXPECT_EQ(row.taken, bar_->OnEndLabelEdit(1, row.text));
        EXPECT_EQ(row.box == 0 ? std::vector<UINT>{} : std::vector<UINT>{row.box}, boxes_.Ids());
        const std::string now = doc_->GetProjectXml().GetCameraImageName(1);
        if (row.taken)
            EXPECT_EQ(std::string(row.text).find_first_not_of(" \t") == 0 ? row.text : "page.jpg",
                      now);
        else
            EXPECT_EQ(before, now);
        EXPECT_EQ(now, List().GetItemText(1).utf8_string());
    }
}

TEST_F(PageBarTest, TheRuleHoldsForNamesTypedIntoTheList) {
    Open(2);
    Select({1});
    auto type = [&](const std::string& text) {
        boxes_.Clear();
        bar_->OnCommand(32777);
        wxTextCtrl* edit = List().GetEditControl();
        ASSERT_NE(nullptr, edit);
        edit->SetValue(wxString::FromUTF8(text));
        List().EndEditLabel(false);
        test_support::PumpEvents();
    };
    type(std::string(37, 'n'));
    EXPECT_EQ(std::vector<UINT>{2158}, boxes_.Ids());
    EXPECT_EQ("coins.jpg", doc_->GetProjectXml().GetCameraImageName(1));
    EXPECT_EQ("coins.jpg", List().GetItemText(1).utf8_string());
    List().EndEditLabel(true);
    type("  ");
    EXPECT_EQ(std::vector<UINT>{2157}, boxes_.Ids());
    EXPECT_NE(nullptr, List().GetEditControl()) << "editing again";
    List().EndEditLabel(true);
    test_support::PumpEvents();
    type(std::string(36, 'n'));
    EXPECT_TRUE(boxes_.Ids().empty());
    EXPECT_EQ(std::string(36, 'n'), doc_->GetProjectXml().GetCameraImageName(1));
    EXPECT_EQ(std::string(36, 'n'), List().GetItemText(1).utf8_string());
    EXPECT_TRUE(doc_->IsModified());
}

TEST_F(PageBarTest, DropsTakeJpgFilesUpToAHundredPages) {
    Open(1);
    namespace fs = std::filesystem;
    const std::string drops = dir_.path() + "/drops";
    fs::create_directories(drops);
    const std::string a = drops + "/a.JPG", b = drops + "/b.txt";
    fs::copy_file(test_support::test_data_file("pages/models/blox.jpg"), a);
    std::ofstream(b) << "text";
    std::ofstream(drops + "/ajpg") << "x";
    // b.txt comes first (the last dropped) and ends the drop.
    boxes_.Clear();
    bar_->OnDropFiles({a, b});
    EXPECT_EQ(std::vector<UINT>{3062}, boxes_.Ids());
    EXPECT_EQ(1, doc_->GetProjectXml().GetFileInfoCount());
    boxes_.Clear();
    bar_->OnDropFiles({drops + "/ajpg"});
    EXPECT_EQ(std::vector<UINT>{3062}, boxes_.Ids()) << "a name must end in .jpg";

    boxes_.Clear();
    const std::string same = drops + "/logo.jpg";
    fs::copy_file(a, same);
    bar_->OnDropFiles({same, a});
    EXPECT_TRUE(boxes_.Ids().empty());
    EXPECT_EQ((std::vector<std::string>{"logo.jpg", "a.JPG", "logo_0.jpg"}), Names())
        << "last dropped first; a free name beside the page of that name";
    EXPECT_EQ(3, List().GetItemCount());
    EXPECT_EQ(8, doc_->GetProjectXml().GetLinkItemCount(2, 0));
    EXPECT_TRUE(fs::exists(Native("Image/logo_0.jpg")));
    EXPECT_TRUE(doc_->IsModified());

    // A picture that cannot be copied adds no page and is named.
    boxes_.Clear();
    bar_->OnDropFiles({drops + "/gone.jpg"});
    ASSERT_EQ(1u, boxes_.Boxes().size());
    EXPECT_EQ("These pictures could not be copied into the project.\n\ngone.jpg\n",
              boxes_.Boxes()[0].text);
    EXPECT_EQ(3, List().GetItemCount());

    // With 100 pages nothing more comes in.
    for (int i = 3; i < 100; ++i)
        List().InsertItem(i, "filler");
    boxes_.Clear();
    bar_->OnDropFiles({a});
    EXPECT_EQ(std::vector<UINT>{2004}, boxes_.Ids());
    EXPECT_EQ(3, doc_->GetProjectXml().GetFileInfoCount());
}

class MakeTest : public TeachTest {
protected:
    void Enter(int pages, const std::function<void(CProjectXml&)>& links = {}) {
        std::vector<std::string> all = {"logo", "coins", "blox"};
        for (int p = 3; p < pages; ++p)
            all.push_back("logo-" + std::to_string(p));
        MakeProject(std::vector<std::string>(all.begin(), all.begin() + pages), false, links);
        WaitForCameraFrame();
        view_->OnToolbarCommand(1450);
        ASSERT_EQ(1, doc_->GetWorkMode());
        make_ = dynamic_cast<CVaranoInnerMake*>(view_->GetInnerFrame(1));
        ASSERT_NE(nullptr, make_);
        boxes_.Clear();
    }
    CProjFolderListCtrl& List() { return *make_->GetPageBar()->GetListCtrl(); }
    std::vector<int> ShownMakeLinks() {
        std::vector<int> shown;
        for (int i = 0; i < CVaranoInnerMake::kLinks; ++i)
            if (make_->GetLinkButton(i).IsShown())
                shown.push_back(i);
        return shown;
    }
    CVaranoInnerMake* make_ = nullptr;
};

TEST_F(MakeTest, PrintingTakesTheSelectedPagesPicture) {
    Enter(2);
    // No page chosen yet.
    view_->PrintPicture();
    EXPECT_EQ(std::vector<UINT>{3018}, boxes_.Ids());
    make_->SelectPage(1);
    EXPECT_EQ(Native("Image\\coins.jpg"), view_->PictureToPrint(1));
    // A page whose picture has gone has nothing to print either.
    std::filesystem::remove(Native("Image\\coins.jpg"));
    boxes_.Clear();
    view_->PrintPicture();
    EXPECT_EQ(std::vector<UINT>{3018}, boxes_.Ids());
}

TEST_F(MakeTest, TheKeyboardMovesThePreviewAsAClickDoes) {
    Enter(3);
    make_->SelectPage(0);
    ASSERT_EQ(Native("Image\\logo.jpg"), ToNativePath(make_->GetShownPicture()));
    wxGetTopLevelParent(&List())->Raise();
    List().SetFocus();
    ASSERT_TRUE(test_support::PumpUntil([&] { return List().HasFocus(); }));
    wxUIActionSimulator keys;
    for (const auto& [key, picture] :
         {std::pair{int(WXK_END), "Image\\blox.jpg"}, std::pair{int(WXK_UP), "Image\\coins.jpg"},
          std::pair{int(WXK_HOME), "Image\\logo.jpg"}}) {
        keys.Char(key);
        EXPECT_TRUE(test_support::PumpUntil([&, picture = picture] {
            return ToNativePath(make_->GetShownPicture()) == Native(picture);
        })) << key
            << ": shows " << make_->GetShownPicture();
    }
}

// The pointer's spot on a page of the list, on the screen.
wxPoint OnPage(wxListCtrl& list, long item) {
    wxRect rect;
    EXPECT_TRUE(list.GetItemRect(item, rect));
    return list.ClientToScreen(rect.GetPosition() + wxPoint(rect.width / 2, 10));
}

// Brings the main window in front and waits till it is active with the list shown. The list is
// not given the keyboard: as after the start, it has no current item until it is used.
void ShowOnTop(wxWindow& list) {
    wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(&list));
    ASSERT_NE(nullptr, top);
    top->Raise();
    ASSERT_TRUE(test_support::PumpUntil([&] { return top->IsActive() && list.IsShownOnScreen(); }));
}

// A right click on a page readies the menu for that page: one not selected becomes the only
// selected one before the menu is made, also in a list just filled (no current item), where the
// menu came with Rename and Delete greyed; a selected page keeps the whole selection, and a click
// beside the pages keeps it too. The menu key does the same for the current page.
TEST_F(MakeTest, RightClickingAPageOffersTheMenuForIt) {
    Enter(3);
    ShowOnTop(List());
    if (HasFatalFailure())
        return;
    CMakeWorkToolBar* bar = make_->GetPageBar();
    wxUIActionSimulator input;
    // What the first menu offered as it opened (Delete, Rename), and how many menus opened: each
    // is closed at once from its own loop.
    std::optional<std::pair<bool, bool>> offered;
    int menus = 0;
    bar->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        event.Skip();
        ++menus;
        if (wxMenu* menu = event.GetMenu(); menu != nullptr && !offered)
            offered = std::pair{menu->IsEnabled(ui::ToolkitCommandId(32776)),
                                menu->IsEnabled(ui::ToolkitCommandId(32777))};
        bar->CallAfter([&] { input.Char(WXK_ESCAPE); });
    });
    const long beside = -1;
    const struct {
        std::vector<long> selected;
        long pressed;
        std::vector<long> then;
        bool remove, rename;
    } table[] = {
        {{}, 1, {1}, true, true},
        {{0, 2}, 2, {2, 0}, true, false},
        {{0, 2}, 1, {1}, true, true},
        {{1}, beside, {1}, true, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.pressed);
        for (long item : row.selected)
            List().SetItemState(item, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        ASSERT_EQ(row.selected.size(), bar->GetSelectedPages().size());
        const wxPoint at = row.pressed == beside
                               ? List().ClientToScreen(wxPoint(List().GetClientSize().x - 20,
                                                               List().GetClientSize().y - 20))
                               : OnPage(List(), row.pressed);
        input.MouseMove(at);
        offered.reset();
        menus = 0;
        input.MouseClick(wxMOUSE_BTN_RIGHT);
        ASSERT_TRUE(test_support::PumpUntil([&] { return offered.has_value(); }));
        EXPECT_EQ(row.then, bar->GetSelectedPages());
        EXPECT_EQ(std::pair(row.remove, row.rename), *offered);
        EXPECT_EQ(1, menus);
        for (long item : bar->GetSelectedPages())
            List().SetItemState(item, 0, wxLIST_STATE_SELECTED);
    }
    // The menu key on the current page, not selected (as after moving to it with Ctrl and an
    // arrow): the menu is for that page, as a right click on it.
    List().SetFocus();
    List().SetItemState(2, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED | wxLIST_STATE_SELECTED);
    ASSERT_TRUE(bar->GetSelectedPages().empty());
    offered.reset();
    menus = 0;
    input.Char(WXK_MENU);
    ASSERT_TRUE(test_support::PumpUntil([&] { return offered.has_value(); }))
        << "the menu key opened no menu";
    EXPECT_EQ(std::vector<long>{2}, bar->GetSelectedPages());
    EXPECT_EQ(std::pair(true, true), *offered);
    EXPECT_EQ(1, menus);
}

// Rename from the list's own menu, picked by keyboard as a user does on a list just filled: the
// field stays open as the menu closes and the main window takes the keyboard back, and takes the
// typed name.
TEST_F(MakeTest, RenameFromTheMenuOpensAFieldThatTakesTheTypedName) {
    Enter(3);
    ShowOnTop(List());
    if (HasFatalFailure())
        return;
    CMakeWorkToolBar* bar = make_->GetPageBar();
    wxUIActionSimulator input;
    const int rename = ui::ToolkitCommandId(32777);
    // The menu runs a loop of its own: it is walked from its own events, a key per highlight.
    int downs = 0, menus = 0;
    bar->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        event.Skip();
        ++menus;
        // A menu offering no Rename is closed: nothing in it would take a key.
        wxMenu* menu = event.GetMenu();
        const bool offered = menu != nullptr && menu->IsEnabled(rename);
        bar->CallAfter([&, offered] {
            ++downs;
            input.Char(offered ? int(WXK_DOWN) : int(WXK_ESCAPE));
        });
    });
    bar->Bind(wxEVT_MENU_HIGHLIGHT, [&](wxMenuEvent& event) {
        event.Skip();
        // Leaving an item is announced too, with no item.
        if (event.GetMenuId() < 0)
            return;
        const bool onRename = event.GetMenuId() == rename;
        bar->CallAfter([&, onRename] {
            if (!onRename && downs < 4)
                ++downs;
            input.Char(onRename ? int(WXK_RETURN) : downs < 4 ? int(WXK_DOWN) : int(WXK_ESCAPE));
        });
    });
    auto typeInto = [&](const std::string& text) {
        for (char c : text)
            input.Char(c);
        return test_support::PumpUntil([&] {
            wxTextCtrl* edit = List().GetEditControl();
            return edit != nullptr && edit->GetValue().utf8_string() == text;
        });
    };
    const struct {
        long item;
        const char* typed;
        int key;
        std::vector<std::string> names;
    } table[] = {
        {1, "board", WXK_RETURN, {"logo.jpg", "board", "blox.jpg"}},
        {2, "gone", WXK_ESCAPE, {"logo.jpg", "board", "blox.jpg"}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.typed);
        // Straight onto the page, with no click to select it first.
        input.MouseMove(OnPage(List(), row.item));
        downs = menus = 0;
        input.MouseClick(wxMOUSE_BTN_RIGHT);
        ASSERT_TRUE(test_support::PumpUntil([&] { return List().GetEditControl() != nullptr; }))
            << "no field after " << downs << " steps through the menu";
        // One menu, offering Rename at once.
        EXPECT_EQ(1, menus);
        // The whole name is selected at first: typing replaces it.
        ASSERT_TRUE(typeInto(row.typed)) << "the field took no keys";
        input.Char(row.key);
        ASSERT_TRUE(test_support::PumpUntil([&] { return List().GetEditControl() == nullptr; }));
        test_support::PumpEvents();
        EXPECT_EQ(row.names,
                  (std::vector<std::string>{doc_->GetProjectXml().GetCameraImageName(0),
                                            doc_->GetProjectXml().GetCameraImageName(1),
                                            doc_->GetProjectXml().GetCameraImageName(2)}));
        EXPECT_EQ(row.names[size_t(row.item)], List().GetItemText(row.item).utf8_string());
    }
    EXPECT_TRUE(boxes_.Ids().empty());
}

// The windows the X server shows over all others (menus, tips) on the screen, where they stand.
// The toolkit keeps windows of its own off the screen.
std::vector<wxRect> ShownPopups() {
    std::vector<wxRect> shown;
    ::Display* x = XOpenDisplay(nullptr);
    if (x == nullptr)
        return shown;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) != 0) {
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(x, children[i], &a) != 0 && a.map_state == IsViewable &&
                a.override_redirect && a.x + a.width > 0 && a.y + a.height > 0)
                shown.emplace_back(a.x, a.y, a.width, a.height);
        }
        XFree(children);
    }
    XCloseDisplay(x);
    return shown;
}

// The list's tip, over its first page with the main window away from the screen's edge: the tip
// stands inside the main window by the pointer, not centred on it (where it reached past the main
// window's left edge, to the screen's), and goes as the pointer leaves the list.
TEST_F(MakeTest, ThePageListsTipStandsByThePointerInsideTheMainWindow) {
    Enter(3);
    wxTopLevelWindow* top = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(&List()));
    ASSERT_NE(nullptr, top);
    top->Move(150, 120);
    ShowOnTop(List());
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(
        test_support::PumpUntil([&] { return top->GetScreenPosition() == wxPoint(150, 120); }));
    ASSERT_TRUE(ShownPopups().empty());
    const wxPoint pointer = OnPage(List(), 0);
    wxUIActionSimulator input;
    input.MouseMove(pointer - wxPoint(5, 0));
    input.MouseMove(pointer);
    std::vector<wxRect> shown;
    ASSERT_TRUE(test_support::PumpUntil([&] { return !(shown = ShownPopups()).empty(); }));
    ASSERT_EQ(1u, shown.size());
    const wxRect tip = shown.front();
    EXPECT_TRUE(top->GetScreenRect().Contains(tip))
        << tip.x << "," << tip.y << " " << tip.width << "x" << tip.height;
    // Beside the pointer's spot, not over it.
    EXPECT_FALSE(tip.Contains(pointer));
    EXPECT_LE(std::abs(tip.x - pointer.x), 40) << tip.x << " for the pointer at " << pointer.x;
    EXPECT_LE(std::abs(tip.y - pointer.y), 60) << tip.y << " for the pointer at " << pointer.y;
    input.MouseMove(top->GetScreenRect().GetBottomRight() - wxPoint(5, 5));
    EXPECT_TRUE(test_support::PumpUntil([] { return ShownPopups().empty(); }));
}

TEST_F(MakeTest, RemovingALinkMovesTheLaterOnesUp) {
    std::ofstream(dir_.path() + "/own.wav") << "x";
    Enter(1, [&](CProjectXml& xml) {
        Link(xml, 0, 0, 5, Stored("Sound\\a.wav"), TRUE, "A");
        Link(xml, 0, 1, 1, Stored("Data\\b.txt"), FALSE, "B");
        Link(xml, 0, 2, 2, "https://example.org", FALSE, "C");
        Link(xml, 1 - 1, 3, 0, "", FALSE, "");
    });
    make_->SelectPage(0);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), ShownMakeLinks());
    // Where each link leads, as the system names it.
    EXPECT_EQ(Native("Data/b.txt"), Tip(make_->GetLinkButton(1)));
    EXPECT_EQ("https://example.org", Tip(make_->GetLinkButton(2)));
    make_->RemoveLink(0);
    const CProjectXml& xml = doc_->GetProjectXml();
    EXPECT_EQ(Stored("Data\\b.txt"), xml.GetLinkPath(0, 0, 0));
    EXPECT_EQ("C", xml.GetIconTitle(0, 0, 1));
    EXPECT_EQ(2u, xml.GetIconType(0, 0, 1));
    EXPECT_EQ("", xml.GetLinkPath(0, 0, 2));
    EXPECT_EQ(0u, xml.GetIconType(0, 0, 2));
    EXPECT_FALSE(xml.GetAutoRun(0, 0, 2));
    EXPECT_EQ((std::vector<int>{0, 1}), ShownMakeLinks());
    std::list<std::string>& removed = doc_->GetRemovedFileList();
    EXPECT_EQ(std::list<std::string>{Stored("Sound\\a.wav")}, removed);
    // A web link's address is no file; a file outside the project is the user's own.
    removed.clear();
    make_->RemoveLink(1);
    EXPECT_TRUE(removed.empty());
    doc_->GetProjectXml().SetLinkPath(0, 0, 0, FromNativePath(dir_.path() + "/own.wav"));
    make_->RemoveLink(0);
    EXPECT_TRUE(removed.empty());
}

TEST_F(MakeTest, AutoPlayRadiosMarkOneLinkAndSitBesideTheirButtons) {
    Enter(1, [&](CProjectXml& xml) {
        Link(xml, 0, 0, 5, Stored("Sound\\a.wav"), TRUE);
        Link(xml, 0, 3, 6, Stored("Sound\\b.wav"), FALSE);
        Link(xml, 0, 5, 1, Stored("Data\\c.txt"), TRUE);
    });
    make_->SelectPage(0);
    EXPECT_EQ((std::vector<int>{0, 1, 2}), ShownMakeLinks()) << "slots 0, 3, 5 packed";
    EXPECT_TRUE(make_->GetAutoPlayButton(0)->IsShown());
    EXPECT_TRUE(make_->GetAutoPlayButton(0)->GetValue());
    EXPECT_TRUE(make_->GetAutoPlayButton(1)->IsShown());
    EXPECT_FALSE(make_->GetAutoPlayButton(2)->IsShown()) << "no sound";
    wxCommandEvent click(wxEVT_RADIOBUTTON, make_->GetAutoPlayButton(1)->GetId());
    click.SetEventObject(make_->GetAutoPlayButton(1));
    make_->GetAutoPlayButton(1)->GetEventHandler()->ProcessEvent(click);
    const CProjectXml& xml = doc_->GetProjectXml();
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(j == 3, xml.GetAutoRun(0, 0, j) != 0) << j;
    EXPECT_TRUE(doc_->IsModified());
}

// Pixels of the desktop's accent colour in a circle on the screen: a chosen one shows some 150.
int AccentPixels(wxRadioButton* radio) {
    const wxRect r = radio->GetScreenRect();
    const ui::Dib dib = test_support::GrabScreen(r.x, r.y, r.width, r.height);
    int count = 0;
    for (int y = 0; y < dib.Height(); ++y)
        for (int x = 0; x < dib.Width(); ++x)
            count += GetBValue(dib.GetPixel(x, y)) > GetRValue(dib.GetPixel(x, y)) + 80;
    return count;
}

// The chosen circle is drawn as the desktop draws a chosen choice: a disc of its accent colour
// around a dot (some 150 pixels of a 16-pixel circle), where a background colour of the
// program's own once left only a thin ring of it (some 60) and no dot.
TEST_F(MakeTest, AClickedAutoPlayCircleIsDrawnChosen) {
    Enter(1, [&](CProjectXml& xml) {
        Link(xml, 0, 0, 5, Stored("Sound\\a.wav"), FALSE);
        Link(xml, 0, 1, 5, Stored("Sound\\b.wav"), FALSE);
    });
    make_->SelectPage(0);
    wxRadioButton* circle = make_->GetAutoPlayButton(1);
    ShowOnTop(*circle);
    if (HasFatalFailure())
        return;
    const wxRect at = circle->GetScreenRect();
    wxUIActionSimulator input;
    input.MouseMove(at.GetPosition() + at.GetSize() / 2);
    input.MouseClick();
    ASSERT_TRUE(test_support::PumpUntil([&] { return circle->GetValue(); }));
    EXPECT_TRUE(doc_->GetProjectXml().GetAutoRun(0, 0, 1));
    // Away from the pointer, which the theme may light up.
    input.MouseMove(make_->GetScreenRect().GetBottomRight() - wxPoint(5, 5));
    EXPECT_EQ(0, AccentPixels(make_->GetAutoPlayButton(0))) << "the circle not chosen";
    int shown = 0;
    EXPECT_TRUE(test_support::PumpUntil([&] { return (shown = AccentPixels(circle)) >= 100; }))
        << shown << " pixels of the accent colour in the chosen circle";
}

// The circles show what the project holds: the sound that plays by itself (the last one marked,
// as Teach mode plays it), or none at all; the toolkit's own group would always show one.
TEST_F(MakeTest, TheAutoPlayCirclesShowWhichSoundPlaysByItself) {
    Enter(3, [&](CProjectXml& xml) {
        Link(xml, 0, 0, 5, Stored("Sound\\a.wav"), FALSE);
        Link(xml, 1, 0, 5, Stored("Sound\\a.wav"), TRUE);
        Link(xml, 2, 0, 1, Stored("Data\\c.txt"), TRUE); // no sound: does not play by itself
        Link(xml, 2, 2, 6, Stored("Sound\\b.wav"), TRUE);
        Link(xml, 2, 3, 5, Stored("Sound\\c.wav"), FALSE);
        Link(xml, 2, 5, 5, Stored("Sound\\d.wav"), TRUE);
    });
    ShowOnTop(*make_);
    if (HasFatalFailure())
        return;
    // Away from the circles, which the theme may light up under the pointer.
    wxUIActionSimulator().MouseMove(make_->GetScreenRect().GetBottomRight() - wxPoint(5, 5));
    const struct {
        int page;
        std::vector<int> circles; // the buttons with a circle
        int chosen;               // -1: none
    } table[] = {
        {0, {0}, -1},
        {1, {0}, 0},
        {0, {0}, -1}, // after a page with one chosen
        {2, {1, 2, 3}, 3},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.page);
        make_->SelectPage(row.page);
        std::vector<int> circles;
        for (int i = 0; i < CVaranoInnerMake::kLinks; ++i) {
            wxRadioButton* circle = make_->GetAutoPlayButton(i);
            if (circle->IsShown())
                circles.push_back(i);
            EXPECT_EQ(i == row.chosen, circle->GetValue()) << i;
        }
        EXPECT_EQ(row.circles, circles);
        for (int i : row.circles) {
            wxRadioButton* circle = make_->GetAutoPlayButton(i);
            int shown = 0;
            EXPECT_TRUE(test_support::PumpUntil([&] {
                shown = AccentPixels(circle);
                return i == row.chosen ? shown >= 100 : shown == 0;
            })) << "circle "
                << i << " shows " << shown << " pixels of the accent colour";
        }
    }
    // Choosing one leaves the others as they were drawn: one chosen, in the project too.
    wxCommandEvent click(wxEVT_RADIOBUTTON, make_->GetAutoPlayButton(1)->GetId());
    click.SetEventObject(make_->GetAutoPlayButton(1));
    make_->GetAutoPlayButton(1)->SetValue(true);
    make_->GetAutoPlayButton(1)->GetEventHandler()->ProcessEvent(click);
    const CProjectXml& xml = doc_->GetProjectXml();
    for (int j = 0; j < 8; ++j)
        EXPECT_EQ(j == 2, xml.GetAutoRun(2, 0, j) != 0) << j;
    EXPECT_FALSE(make_->GetAutoPlayButton(2)->GetValue());
    // No automatic play from the link's menu: no circle chosen again.
    ASSERT_NE(nullptr, make_->CreateLinkMenu(1));
    wxCommandEvent none(wxEVT_MENU, ui::ToolkitCommandId(CVaranoInnerMake::kNoAutoPlayCommand));
    make_->GetEventHandler()->ProcessEvent(none);
    for (int i = 0; i < CVaranoInnerMake::kLinks; ++i)
        EXPECT_FALSE(make_->GetAutoPlayButton(i)->GetValue()) << i;
}

TEST_F(MakeTest, ACaptureMakesTheHundredthPageAndNoMore) {
    Enter(99);
    ASSERT_EQ(99, List().GetItemCount());
    ShowMarkedPage();
    // Before the first preview tick (the clock has not moved): the capture still makes a page.
    make_->CapturePage();
    EXPECT_TRUE(boxes_.Ids().empty());
    const CProjectXml& xml = doc_->GetProjectXml();
    ASSERT_EQ(100, xml.GetFileInfoCount());
    EXPECT_EQ(100, List().GetItemCount());
    const std::string name = xml.GetCameraImageName(99);
    EXPECT_EQ("Lesson0001.jpg", name);
    EXPECT_EQ(Stored("Image\\" + name), xml.GetCameraImageFullPath(99));
    EXPECT_EQ(8, xml.GetLinkItemCount(99, 0));
    EXPECT_EQ("", xml.GetImagePath(99, 0));
    EXPECT_EQ(99, make_->GetSelectedPageIndex());
    EXPECT_EQ(Stored("Image\\" + name), make_->GetShownPicture());
    EXPECT_EQ(std::list<std::string>{Stored("Image\\" + name)}, doc_->GetCapturedFileList());
    EXPECT_TRUE(doc_->IsModified());
    // Stored upright, as the camera shows it.
    const cv::Mat stored = cv::imread(Native("Image/" + name));
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored.cols * 3, stored.rows * 4);
    EXPECT_GT(stored.at<cv::Vec3b>(10, stored.cols / 2)[2], 200) << "the top is red";
    EXPECT_LT(stored.at<cv::Vec3b>(stored.rows - 10, stored.cols / 2)[2], 160);

    make_->CapturePage();
    EXPECT_EQ(std::vector<UINT>{2004}, boxes_.Ids());
    EXPECT_EQ(100, xml.GetFileInfoCount());
    EXPECT_EQ(100, List().GetItemCount());
}

TEST_F(MakeTest, ThePreviewTickDrawsTheCameraUpright) {
    Enter(1);
    ShowMarkedPage();
    const int draws = make_->GetPreviewDraws();
    clock_.Advance(700);
    test_support::PumpEvents();
    EXPECT_EQ(draws + 1, make_->GetPreviewDraws());
    const ui::Dib shot = test_support::GrabWindow(make_->GetCameraView());
    ASSERT_GT(shot.Height(), 200);
    const COLORREF top = shot.GetPixel(shot.Width() / 2, 10);
    const COLORREF bottom = shot.GetPixel(shot.Width() / 2, shot.Height() - 10);
    EXPECT_GT(GetRValue(top), 200);
    EXPECT_LT(GetGValue(top), 60);
    EXPECT_LT(GetRValue(bottom), 160);
    EXPECT_GT(GetGValue(bottom), 100);
    // Leaving the mode stops the tick.
    view_->OnToolbarCommand(kEnterCamera);
    clock_.Advance(1400);
    EXPECT_EQ(draws + 1, make_->GetPreviewDraws());
}

class ImportTest : public MakeTest {
protected:
    void SetUp() override {
        MakeTest::SetUp();
        ui::SetFileDialogSink(&dialogs_);
    }
    void TearDown() override {
        ui::SetFileDialogSink(nullptr);
        MakeTest::TearDown();
    }
    // A picture file to pick, outside the project.
    std::string Picked(const std::string& name) {
        const std::string path = dir_.path() + "/picked/" + name;
        std::filesystem::create_directories(dir_.path() + "/picked");
        std::filesystem::copy_file(test_support::test_data_file("pages/models/blox.jpg"), path,
                                   std::filesystem::copy_options::overwrite_existing);
        return path;
    }
    void Add() {
        wxCommandEvent click(wxEVT_BUTTON, CVaranoInnerMake::kAddButton);
        make_->GetEventHandler()->ProcessEvent(click);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const ui::MessageBoxRequest& box : boxes_.Boxes())
            if (box.id == 0)
                texts.push_back(box.text);
        return texts;
    }
    ui::ScriptedFileDialogs dialogs_;
};

TEST_F(ImportTest, PicturesBecomePagesByTheirNamesAndUnreadableOnesAreNamed) {
    Enter(1);
    dialogs_.Answer(
        {Picked("a.jpeg"), Picked("a.JPG"), dir_.path() + "/picked/gone.jpg", Picked("logo.jpg")});
    Add();
    ASSERT_EQ(1u, dialogs_.Requests().size());
    const ui::FileDialogRequest& request = dialogs_.Requests()[0];
    EXPECT_EQ("Add pictures", request.title);
    EXPECT_EQ("Image File (*.jpg)|*.jpg||", request.filter);
    EXPECT_EQ(ui::UserFolderPath(ui::UserFolder::Pictures), request.initial_dir);
    EXPECT_TRUE(request.multiple);
    const CProjectXml& xml = doc_->GetProjectXml();
    ASSERT_EQ(3, xml.GetFileInfoCount());
    EXPECT_EQ("a.JPG", xml.GetCameraImageName(1));
    EXPECT_EQ("logo_0.jpg", xml.GetCameraImageName(2)) << "beside the page of that name";
    EXPECT_EQ(Stored("Image\\logo_0.jpg"), xml.GetCameraImageFullPath(2));
    EXPECT_EQ(8, xml.GetLinkItemCount(2, 0));
    EXPECT_TRUE(std::filesystem::exists(Native("Image/a.JPG")));
    EXPECT_EQ(3, List().GetItemCount());
    EXPECT_EQ(2, make_->GetSelectedPageIndex()) << "the last page";
    EXPECT_EQ(Stored("Image\\logo_0.jpg"), make_->GetShownPicture());
    EXPECT_EQ((std::list<std::string>{Stored("Image\\a.JPG"), Stored("Image\\logo_0.jpg")}),
              doc_->GetAddedFileList());
    EXPECT_TRUE(doc_->IsModified());
    EXPECT_TRUE(boxes_.Ids().empty());
    // The file that could not be copied made no page and is named.
    EXPECT_EQ((std::vector<std::string>{
                  "These files have not JPG extension.\n\na.jpeg\n",
                  "These pictures could not be copied into the project.\n\ngone.jpg\n"}),
              Texts());
}

// A text named .jpg and an empty .jpg are refused by name when they are added; an 8000 x 6000
// picture, more than the preview and the training can hold, comes in reduced. No page is one
// that nothing can show.
TEST_F(ImportTest, FilesThatAreNotPicturesAreRefusedAndOneTooLargeComesInReduced) {
    Enter(1);
    const std::string picked = dir_.path() + "/picked/";
    std::filesystem::create_directories(picked);
    std::ofstream(picked + "notes.jpg") << "The notes of the lesson.\n";
    std::ofstream(picked + "empty.jpg").flush();
    cv::Mat large(6000, 8000, CV_8UC3, cv::Scalar(40, 160, 220));
    ASSERT_TRUE(cv::imwrite(picked + "large.jpg", large));
    dialogs_.Answer({picked + "notes.jpg", picked + "empty.jpg", picked + "large.jpg"});
    Add();
    const CProjectXml& xml = doc_->GetProjectXml();
    ASSERT_EQ(2, xml.GetFileInfoCount());
    EXPECT_EQ("large.jpg", xml.GetCameraImageName(1));
    EXPECT_EQ(2, List().GetItemCount());
    EXPECT_FALSE(std::filesystem::exists(Native("Image/notes.jpg")));
    EXPECT_FALSE(std::filesystem::exists(Native("Image/empty.jpg")));
    EXPECT_EQ((std::vector<std::string>{"These files are not pictures that can be read, and were "
                                        "not added.\n\nnotes.jpg\nempty.jpg\n"}),
              Texts());
    // The new page is shown, and its picture is one the program reads.
    EXPECT_EQ(Stored("Image\\large.jpg"), make_->GetShownPicture());
    RgbPicture page;
    ASSERT_TRUE(ReadPictureFile(Native("Image/large.jpg"), page));
    EXPECT_EQ(7000, page.width);
    EXPECT_EQ(5250, page.height);
    EXPECT_TRUE(doc_->IsModified());
}

TEST_F(ImportTest, AtMostFiftyPicturesAtOnceAndAHundredPages) {
    Enter(99);
    const std::string picture = Picked("p.jpg");
    const struct {
        size_t files;
        std::vector<UINT> boxes;
        int pages;
    } table[] = {
        {51, {2153}, 99},
        {3, {2004}, 100}, // one page more, then the limit
        {1, {2004}, 100},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.files);
        boxes_.Clear();
        dialogs_.Answer(std::vector<std::string>(row.files, picture));
        Add();
        EXPECT_EQ(row.boxes, boxes_.Ids());
        EXPECT_EQ(row.pages, doc_->GetProjectXml().GetFileInfoCount());
        EXPECT_EQ(row.pages, List().GetItemCount());
    }
    // Cancelled: nothing.
    boxes_.Clear();
    Add();
    EXPECT_TRUE(boxes_.Ids().empty());
    EXPECT_EQ(100, List().GetItemCount());
}

// On a full disk (here: a file-size limit of the process) no picture is written, and each road
// that makes one says so and why: no page points to a picture that is not there, and nothing
// half-written is left. Once the disk has room, the same road works.
TEST_F(ImportTest, APictureThatCannotBeWrittenIsSaidSoAndMakesNoPage) {
    Enter(1);
    const std::string picked = Picked("logo.jpg");
    const std::string saved = Native("Image/saved.jpg");
    const std::string reason = std::generic_category().message(EFBIG);
    CDibImage picture;
    ASSERT_TRUE(picture.CreateFilled(320, 240, RGB(200, 40, 40)));
    const struct {
        const char* road;
        std::function<void()> act;
        std::string box;
    } table[] = {
        {"Capture", [&] { make_->CapturePage(); },
         "The picture could not be written to " + DisplayPath(Stored("Image\\Lesson0001.jpg")) +
             ", so no page was added.\n\n" + reason},
        {"Add Pictures",
         [&] {
             dialogs_.Answer({picked});
             Add();
         },
         "These pictures could not be written into the project, and were not added.\n\nlogo.jpg: " +
             reason + "\n"},
        {"a dropped picture", [&] { make_->GetPageBar()->OnDropFiles({picked}); },
         "These pictures could not be written into the project, and were not added.\n\nlogo.jpg: " +
             reason + "\n"},
        {"the picture editor's Save",
         [&] {
             auto* editor = new CImageCapDlg(make_, picture);
             dialogs_.Answer({saved});
             editor->OnCommand(CImageCapDlg::IDC_SAVE);
             editor->Destroy();
         },
         "The picture could not be saved as " + saved + ".\n\n" + reason},
    };
    const auto files = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Native("Image")))
            names.insert(entry.path().filename().string());
        return names;
    };
    const CProjectXml& xml = doc_->GetProjectXml();
    for (const auto& row : table) {
        SCOPED_TRACE(row.road);
        const std::set<std::string> before = files();
        const int pages = xml.GetFileInfoCount();
        const size_t captured = doc_->GetCapturedFileList().size();
        const size_t added = doc_->GetAddedFileList().size();
        doc_->SetModifiedFlag(FALSE);
        boxes_.Clear();
        {
            const test_support::FileSizeLimit full(256);
            ASSERT_TRUE(full.Ok());
            row.act();
        }
        EXPECT_EQ(std::vector<std::string>{row.box}, Texts());
        EXPECT_EQ(before, files()) << "nothing half-written is left";
        EXPECT_EQ(pages, xml.GetFileInfoCount());
        EXPECT_EQ(pages, List().GetItemCount());
        EXPECT_FALSE(doc_->IsModified());
        EXPECT_EQ(captured, doc_->GetCapturedFileList().size());
        EXPECT_EQ(added, doc_->GetAddedFileList().size());

        boxes_.Clear();
        row.act();
        EXPECT_TRUE(boxes_.Boxes().empty());
        EXPECT_EQ(before.size() + 1, files().size()) << "written once there is room";
    }
}

TEST_F(ImportTest, WithoutAProjectTheButtonSaysSo) {
    view_->OnToolbarCommand(1450);
    make_ = dynamic_cast<CVaranoInnerMake*>(view_->GetInnerFrame(1));
    ASSERT_NE(nullptr, make_);
    boxes_.Clear();
    Add();
    EXPECT_EQ(std::vector<UINT>{2005}, boxes_.Ids());
    EXPECT_TRUE(dialogs_.Requests().empty());
}

TEST_F(MakeTest, TheLinkMenuActsOnTheLinkItsButtonShows) {
    Enter(1, [&](CProjectXml& xml) {
        Link(xml, 0, 0, 1, Stored("Data\\a.txt"), FALSE, "A");
        Link(xml, 0, 3, 5, Stored("Sound\\b.wav"), TRUE, "B");
    });
    make_->SelectPage(0);
    ASSERT_EQ((std::vector<int>{0, 1}), ShownMakeLinks());
    EXPECT_EQ(nullptr, make_->CreateLinkMenu(2)) << "a button without a link";
    auto command = [&](UINT id) {
        wxCommandEvent event(wxEVT_MENU, ui::ToolkitCommandId(id));
        make_->GetEventHandler()->ProcessEvent(event);
    };
    // The states the menu shows when it opens, asked of the frame as the toolkit asks.
    auto shownEnabled = [&](UINT id) {
        wxUpdateUIEvent update(ui::ToolkitCommandId(id));
        update.SetEventObject(make_);
        make_->GetEventHandler()->ProcessEvent(update);
        return !update.GetSetEnabled() || update.GetEnabled();
    };
    std::unique_ptr<wxMenu> menu = make_->CreateLinkMenu(1);
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(3, make_->GetMenuLink()) << "button 1 shows slot 3";
    EXPECT_TRUE(menu->IsEnabled(ui::ToolkitCommandId(32821)));
    EXPECT_TRUE(shownEnabled(32812)) << "not the view's turn, which Make mode disables";
    EXPECT_TRUE(shownEnabled(32821));
    command(32821);
    const CProjectXml& xml = doc_->GetProjectXml();
    EXPECT_FALSE(xml.GetAutoRun(0, 0, 3));
    EXPECT_EQ(-1, make_->GetMenuLink());
    EXPECT_TRUE(doc_->IsModified());
    menu = make_->CreateLinkMenu(1);
    ASSERT_NE(nullptr, menu);
    EXPECT_FALSE(menu->IsEnabled(ui::ToolkitCommandId(32821)));
    EXPECT_TRUE(menu->IsEnabled(ui::ToolkitCommandId(32812)));
    EXPECT_FALSE(shownEnabled(32821));
    EXPECT_TRUE(shownEnabled(32812));
    // 32812 removes the link here; the view does not turn its picture.
    command(32812);
    EXPECT_EQ("", xml.GetLinkPath(0, 0, 3));
    EXPECT_EQ(Stored("Data\\a.txt"), xml.GetLinkPath(0, 0, 0));
    EXPECT_EQ((std::vector<int>{0}), ShownMakeLinks());
    EXPECT_EQ(0, doc_->GetRotation());
}

TEST_F(MakeTest, TheLinkDialogWritesThePageLinks) {
    Enter(2);
    make_->SelectPage(-1);
    for (long item = 0; item < 2; ++item)
        List().SetItemState(item, 0, wxLIST_STATE_SELECTED);
    wxCommandEvent click(wxEVT_BUTTON, CVaranoInnerMake::kLinkFilesButton);
    make_->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(std::vector<UINT>{2160}, boxes_.Ids());

    make_->SelectPage(1);
    bool seen = false;
    wxTheApp->CallAfter([&] {
        for (wxWindow* window : wxTopLevelWindows)
            if (auto* dialog = dynamic_cast<CLinkFilesDlg*>(window); dialog && dialog->IsModal()) {
                seen = true;
                dialog->OnCommand(CLinkFilesDlg::IDC_TAB_WEB);
                dialog->SetAddressText("https://example.org/lesson");
                dialog->OnCommand(CLinkFilesDlg::IDC_INSERT);
                dialog->OnCommand(CLinkFilesDlg::IDC_OK);
            }
    });
    make_->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(seen);
    const CProjectXml& xml = doc_->GetProjectXml();
    EXPECT_EQ("https://example.org/lesson", xml.GetLinkPath(1, 0, 0));
    EXPECT_EQ(2u, xml.GetIconType(1, 0, 0));
    EXPECT_EQ("", xml.GetLinkPath(0, 0, 0));
    EXPECT_EQ((std::vector<int>{0}), ShownMakeLinks());
    EXPECT_TRUE(doc_->IsModified());
}

TEST_F(MakeTest, TheSkinFollowsTheWindowSize) {
    Enter(1);
    EXPECT_FALSE(make_->LoadBackgroundFile("")) << "the developers' picture is not here";
    // Each piece drawn at its place: a and b are half of what the window has more, truncated.
    auto drawnAt = [](const wxImage& shot, UINT id, int x, int y) {
        const wxImage piece = ui::LoadBitmapResource(id).ConvertToImage();
        if (!piece.IsOk())
            return false;
        for (int j = 0; j < piece.GetHeight(); ++j)
            for (int i = 0; i < piece.GetWidth(); ++i)
                for (int c = 0; c < 3; ++c)
                    if (shot.GetData()[((y + j) * shot.GetWidth() + x + i) * 3 + c] !=
                        piece.GetData()[(j * piece.GetWidth() + i) * 3 + c])
                        return false;
        return true;
    };
    for (const wxSize size : {wxSize(1108, 770), wxSize(1009, 671), wxSize(901, 601)}) {
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
        const int a = (size.x - 1008) / 2, b = (size.y - 670) / 2;
        wxBitmap buffer(size);
        {
            wxMemoryDC dc(buffer);
            make_->DrawBackground(dc, wxRect(size));
        }
        const wxImage shot = buffer.ConvertToImage();
        EXPECT_TRUE(drawnAt(shot, 161, 19, 12));
        EXPECT_TRUE(drawnAt(shot, 166, a + 419, b + 318));
        EXPECT_TRUE(drawnAt(shot, 162, a + 400, 12)) << "tiled";
        EXPECT_TRUE(drawnAt(shot, 172, 18, 2 * b + 571));
        EXPECT_TRUE(drawnAt(shot, 178, 18, 2 * b + 578));
        EXPECT_TRUE(drawnAt(shot, 181, 2 * a + 996, 22));
        EXPECT_TRUE(drawnAt(shot, 186, 2 * a + 996, b + 319));
        EXPECT_TRUE(drawnAt(shot, 187, a + 606, b + 364));
    }
}

} // namespace
