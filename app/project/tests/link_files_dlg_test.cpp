// The link dialog over a real project: rows, copies into Data, recordings into Sound, and what OK
// and Cancel leave in the project.
#include <project/link_files_dlg.h>

#include <camera/app_access.h>
#include <project/new_content_dlg.h>
#include <project/path_helpers.h>
#include <project/project_xml.h>
#include <project/varano_doc.h>
#include <shell/bitmap_slider.h>
#include <shell/button_ctrl.h>

#include <platform/media/media.h>
#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>

#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include "scripted_host.h"
#include "temp_dir.h"
#include "wx_test_support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

const bool kHeadless = [] {
    setenv("QK318_MEDIA_DEVICES", "simulated", 1);
    setenv("QK318_AUDIO_SINK", "fakesink", 1);
    return true;
}();

TEST(LinkIconTypeTest, ByPrefixThenExtension) {
    struct Case {
        const char* path;
        UINT type;
    };
    const Case cases[] = {
        {"http://a.b/c.jpg", 2},
        {"HTTPS://a.b", 2},
        {"HtTp://x", 2},
        {"http:/x.jpg", 4},
        {"a.jpg", 4},
        {"a.BMP", 4},
        {"a.png", 4},
        {"a.Gif", 4},
        {"a.doc", 1},
        {"a.xls", 1},
        {"a.ppt", 1},
        {"a.hwp", 1},
        {"a.PDF", 1},
        {"a.docx", 1},
        {"a.xlsx", 1},
        {"a.pptx", 1},
        {"a.avi", 7},
        {"a.mpg", 7},
        {"a.WMV", 7},
        {"a.asf", 7},
        {"a.swf", 8},
        {"a.mp3", 5},
        {"a.wav", 5},
        {"a.wma", 5},
        {"a.midi", 5},
        // The everyday kinds of the desktop: documents, video, sound and pictures.
        {"a.odt", 1},
        {"a.ODS", 1},
        {"a.odp", 1},
        {"a.txt", 1},
        {"a.rtf", 1},
        {"a.mp4", 7},
        {"a.webm", 7},
        {"a.mkv", 7},
        {"a.ogg", 5},
        {"a.flac", 5},
        {"a.mid", 5},
        {"a.svg", 4},
        {"a.webp", 4},
        {"a.jpeg", 4},
        {"a.xyz", 0},
        {"a.exe", 0},
        {"noextension", 0},
        {"dir.jpg\\file", 0},
        {"a.tar.wma", 5},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLinkFilesDlg::GetLinkIconType(c.path), c.type) << c.path;
}

class LinkFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::LoadResourceLibrary(QK_RC_DIR, &error)) << error;
    }

    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        setenv("QK318_REGISTRY_DIR", (dir.path() + "/registry").c_str(), 1);
        SetProgramFolder(FromNativePath(QK318_PROGRAM_DIR));
        const std::string install = FromNativePath(dir.path() + "/install");
        ASSERT_TRUE(CVaranoDoc::WriteRegistryValue("InstallPath", install + "\\"));
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        doc = std::make_unique<CVaranoDoc>(host);
        host.document = doc.get();
        host.dialog = [](CNewContentDlg& dialog) {
            dialog.OnChangeName("Lesson", dialog.GetFolder());
            return dialog.OnOK("Lesson") ? IDOK : IDCANCEL;
        };
        ASSERT_TRUE(doc->OnNewDocument());
        SetMainDoc(doc.get());
        CProjectXml& xml = doc->GetProjectXml();
        ASSERT_EQ(S_OK, xml.AddFileInfo("Lesson0001.jpg"));
        ASSERT_EQ(S_OK, xml.AddContentPage(0, 8, "Lesson0001.jpg"));
        for (int slot = 0; slot < 8; ++slot)
            ASSERT_EQ(S_OK, xml.AddLinkItem(0, 0, slot, ""));
        outside = dir.path() + "/outside";
        fs::create_directories(outside);
        // The picture camera brings the simulated microphone with it.
        camera = media::AddPictureCamera(QK_PAGE_PICTURE, CCameraGraphManager::ProductId(4));
    }
    void TearDown() override {
        if (dialog)
            dialog->Destroy();
        test_support::PumpEvents();
        clock.reset();
        media::RemovePictureCamera(camera);
        SetMainDoc(nullptr);
        doc.reset();
        CoUninitialize();
        SetProgramFolder("");
        unsetenv("QK318_REGISTRY_DIR");
    }

    void Open() {
        dialog = new CLinkFilesDlg(nullptr);
        dialog->SetPageIndex(0);
        dialog->Initialise();
        dialog->Show();
        test_support::PumpEvents();
    }
    std::string File(const std::string& name, const std::string& bytes = "content") {
        const std::string path = outside + "/" + name;
        std::ofstream(path) << bytes;
        return path;
    }
    // Inserts a file through the path edit on the File tab.
    void InsertFile(const std::string& path) {
        dialog->SetFilePathText(path);
        dialog->OnCommand(CLinkFilesDlg::IDC_INSERT);
    }
    void SetSlot(int slot, const std::string& title, const std::string& path, UINT type,
                 bool autoRun) {
        CProjectXml& xml = doc->GetProjectXml();
        xml.SetIconTitle(0, 0, slot, title);
        xml.SetLinkPath(0, 0, slot, path);
        xml.SetIconType(0, 0, slot, type);
        xml.SetAutoRun(0, 0, slot, autoRun ? TRUE : FALSE);
    }
    struct Slot {
        std::string title, path;
        UINT type;
        bool autoRun;
        bool operator==(const Slot&) const = default;
    };
    Slot Read(int slot) {
        const CProjectXml& xml = doc->GetProjectXml();
        return {xml.GetIconTitle(0, 0, slot), xml.GetLinkPath(0, 0, slot),
                xml.GetIconType(0, 0, slot), xml.GetAutoRun(0, 0, slot) != FALSE};
    }
    fs::path Native(const std::string& stored) const { return ToNativePath(stored); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& row : dialog->GetRows())
            names.push_back(row.name);
        return names;
    }

    test_support::TempDir dir{"links"};
    ScriptedHost host;
    std::unique_ptr<CVaranoDoc> doc;
    std::unique_ptr<ui::ManualClock> clock = std::make_unique<ui::ManualClock>();
    CLinkFilesDlg* dialog = nullptr;
    ui::MessageBoxRecorder boxes;
    ui::ScriptedFileDialogs dialogs;
    std::string outside;
    int camera = 0;
};

TEST_F(LinkFilesTest, FilesAreCopiedUnderNumberedNamesUpToEightLinks) {
    Open();
    EXPECT_EQ(dialog->GetCounterText(), "0/8");
    const std::string data = doc->GetDataFolder();
    // The same name three times: a.pdf, a_0.pdf, a_1.pdf.
    InsertFile(File("a.pdf", "one"));
    InsertFile(File("a.pdf", "two"));
    InsertFile(File("a.pdf", "three"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.pdf", "a_0.pdf", "a_1.pdf"}));
    EXPECT_EQ(dialog->GetRows()[2].path, data + "\\a_1.pdf");
    EXPECT_TRUE(fs::exists(Native(data + "\\a_1.pdf")));
    EXPECT_EQ(dialog->GetCounterText(), "3/8");

    struct Refusal {
        std::string path;
        UINT message;
    };
    const Refusal refusals[] = {
        {outside + "/missing.pdf", 3020},
        {outside + "/bad?.pdf", 3010},
        {"", 3020},
    };
    for (const Refusal& r : refusals) {
        boxes.Clear();
        InsertFile(r.path);
        EXPECT_EQ(boxes.Ids(), std::vector<UINT>{r.message}) << r.path;
    }
    // A folder is refused, saying why.
    boxes.Clear();
    InsertFile(outside);
    EXPECT_EQ(boxes.Lines(), std::vector<std::string>{
                                 "\"" + outside +
                                 "\" is a folder, and only a file can be linked. Type the path "
                                 "of a file in it, or choose files with Browse."});
    EXPECT_EQ(dialog->GetRows().size(), 3u);

    // Four more by browsing: seven. Two more would make nine: refused, nothing copied.
    dialogs.Answer({File("b.jpg"), File("c.wav"), File("d.swf"), File("e.avi")});
    dialog->OnCommand(CLinkFilesDlg::IDC_BROWSE);
    EXPECT_EQ(dialog->GetCounterText(), "7/8");
    dialogs.Answer({File("f.jpg"), File("g.jpg")});
    boxes.Clear();
    dialog->OnCommand(CLinkFilesDlg::IDC_BROWSE);
    EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3017});
    EXPECT_FALSE(fs::exists(Native(data + "\\f.jpg")));
    // The web tab adds the eighth; a ninth is refused by every route.
    dialog->OnCommand(CLinkFilesDlg::IDC_TAB_WEB);
    dialog->SetAddressText("ftp://x");
    boxes.Clear();
    dialog->OnCommand(CLinkFilesDlg::IDC_INSERT);
    EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3021});
    dialog->SetAddressText("https://example.org/lessons/fractions");
    EXPECT_EQ(dialog->GetTitleText(), "fractions");
    dialog->OnCommand(CLinkFilesDlg::IDC_INSERT);
    EXPECT_EQ(dialog->GetCounterText(), "8/8");
    // The list shows each file as the system names it, and the address as typed.
    auto* list = wxDynamicCast(dialog->FindWindow(int(CLinkFilesDlg::IDC_LIST)), wxListCtrl);
    ASSERT_NE(nullptr, list);
    EXPECT_EQ(Native(data + "\\a_1.pdf").string(), list->GetItemText(2, 1).ToStdString(wxConvUTF8));
    EXPECT_EQ("https://example.org/lessons/fractions",
              list->GetItemText(7, 1).ToStdString(wxConvUTF8));
    for (UINT command :
         {CLinkFilesDlg::IDC_INSERT, CLinkFilesDlg::IDC_BROWSE, CLinkFilesDlg::IDC_RECORD}) {
        boxes.Clear();
        dialog->OnCommand(command);
        EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3017}) << command;
    }
}

// A file of a kind no link button shows is refused, by name, whichever way it comes; the files of
// the desktop's everyday kinds are taken, each with its button.
TEST_F(LinkFilesTest, AFileOfAKindWithoutAButtonIsRefused) {
    Open();
    const std::string data = doc->GetDataFolder();
    InsertFile(File("tool.xyz"));
    EXPECT_EQ(boxes.Lines(),
              std::vector<std::string>{"These files are of a kind a link cannot show, and were not "
                                       "added:\\n\\ntool.xyz\\n"});
    EXPECT_TRUE(dialog->GetRows().empty());
    EXPECT_FALSE(fs::exists(Native(data + "\\tool.xyz")));

    boxes.Clear();
    dialogs.Answer(
        {File("notes.txt"), File("a.bin"), File("clip.webm"), File("b"), File("song.flac")});
    dialog->OnCommand(CLinkFilesDlg::IDC_BROWSE);
    EXPECT_EQ(Names(), (std::vector<std::string>{"notes.txt", "clip.webm", "song.flac"}));
    EXPECT_EQ(boxes.Lines(),
              std::vector<std::string>{"These files are of a kind a link cannot show, and were not "
                                       "added:\\n\\na.bin\\nb\\n"});
    EXPECT_FALSE(fs::exists(Native(data + "\\a.bin")));
    dialog->OnCommand(CLinkFilesDlg::IDC_OK);
    EXPECT_EQ(Read(0), (Slot{"notes.txt", data + "\\notes.txt", 1, false}));
    EXPECT_EQ(Read(1), (Slot{"clip.webm", data + "\\clip.webm", 7, false}));
    EXPECT_EQ(Read(2), (Slot{"song.flac", data + "\\song.flac", 5, false}));
}

// Files from a stick or a share of another system carry the execute bit; the project's copy,
// inserted or browsed, does not, and can still be read.
TEST_F(LinkFilesTest, ACopyIsNeverMarkedAsAProgram) {
    Open();
    const std::string data = doc->GetDataFolder();
    const fs::perms exec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    const std::string inserted = File("sheet.pdf", "%PDF-1.4"), browsed = File("song.wav");
    for (const std::string& path : {inserted, browsed})
        fs::permissions(path, fs::perms(0755));
    InsertFile(inserted);
    dialogs.Answer({browsed});
    dialog->OnCommand(CLinkFilesDlg::IDC_BROWSE);
    ASSERT_EQ(Names(), (std::vector<std::string>{"sheet.pdf", "song.wav"}));
    for (const char* name : {"sheet.pdf", "song.wav"}) {
        const fs::perms copied = fs::status(Native(data + "\\" + name)).permissions();
        EXPECT_EQ(fs::perms::none, copied & exec) << name;
        EXPECT_NE(fs::perms::none, copied & fs::perms::owner_read) << name;
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(LinkFilesTest, OkWritesRowsInOrderWithTheirAutoRunAndHandsFilesToTheProject) {
    const std::string data = doc->GetDataFolder();
    std::ofstream(Native(data + "\\old.wav")) << "sound";
    std::ofstream(Native(data + "\\keep.pdf")) << "pdf";
    SetSlot(0, "old.wav", data + "\\old.wav", 5, false);
    SetSlot(1, "Readme", data + "\\keep.pdf", 1, true); // title differs from the file's name
    SetSlot(2, "site", "http://example.org", 2, false);
    SetSlot(4, "gone.pdf", outside + "\\gone.pdf", 1, false);
    Open();
    ASSERT_EQ(dialog->GetRows().size(), 4u);
    // A file link reopens with the path it was stored with.
    EXPECT_EQ(dialog->GetRows()[1].path, data + "\\keep.pdf");

    InsertFile(File("new.jpg"));
    // Delete the first, third (web) and fourth (outside the project) rows.
    for (int row : {0, 2, 3})
        dialog->SetRowChecked(row, true);
    dialog->OnCommand(CLinkFilesDlg::IDC_DELETE);
    EXPECT_EQ(dialog->GetCounterText(), "2/8");
    // Nothing reaches the project before OK.
    EXPECT_TRUE(Read(1).autoRun);
    EXPECT_EQ(Read(0).title, "old.wav");

    dialog->OnCommand(CLinkFilesDlg::IDC_OK);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_OK);
    EXPECT_EQ(Read(0), (Slot{"Readme", data + "\\keep.pdf", 1, true}));
    EXPECT_EQ(Read(1), (Slot{"new.jpg", data + "\\new.jpg", 4, false}));
    for (int slot = 2; slot < 8; ++slot)
        EXPECT_EQ(Read(slot), (Slot{"", "", 0, false})) << slot;
    EXPECT_EQ(doc->GetAddedFileList(), (std::list<std::string>{data + "\\new.jpg"}));
    // Only the deleted file inside the project goes at the next save.
    EXPECT_EQ(doc->GetRemovedFileList(), (std::list<std::string>{data + "\\old.wav"}));
    EXPECT_TRUE(fs::exists(Native(data + "\\old.wav")));
}

TEST_F(LinkFilesTest, CancelKeepsTheProjectAndTakesBackTheCopies) {
    const std::string data = doc->GetDataFolder();
    SetSlot(0, "site", "http://example.org", 2, true);
    Open();
    InsertFile(File("new.jpg"));
    dialogs.Answer({File("b.jpg")});
    dialog->OnCommand(CLinkFilesDlg::IDC_BROWSE);
    dialog->SetRowChecked(0, true);
    dialog->OnCommand(CLinkFilesDlg::IDC_DELETE);
    dialog->OnCommand(CLinkFilesDlg::IDC_CANCEL);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
    EXPECT_EQ(Read(0), (Slot{"site", "http://example.org", 2, true}));
    EXPECT_FALSE(fs::exists(Native(data + "\\new.jpg")));
    EXPECT_FALSE(fs::exists(Native(data + "\\b.jpg")));
    EXPECT_TRUE(doc->GetAddedFileList().empty());
}

TEST_F(LinkFilesTest, SelectAllFollowsTheRows) {
    Open();
    InsertFile(File("a.jpg"));
    InsertFile(File("b.jpg"));
    dialog->SetSelectAll(true);
    dialog->SetRowChecked(1, false);
    dialog->OnCommand(CLinkFilesDlg::IDC_DELETE);
    EXPECT_EQ(Names(), std::vector<std::string>{"b.jpg"});
}

TEST_F(LinkFilesTest, RecordingsAreNamedAfterThePageAndStopAtTheLimit) {
    Open();
    InsertFile(File("a.jpg"));
    InsertFile(File("Lesson0001_3.wma"));
    dialog->OnCommand(CLinkFilesDlg::IDC_TAB_RECORD);
    dialog->OnCommand(CLinkFilesDlg::IDC_RECORD);
    const std::string sound = doc->GetSoundFolder();
    EXPECT_EQ(dialog->GetRecordingPath(), sound + "\\Lesson0001_2.wma");
    ASSERT_TRUE(dialog->IsRecording());
    EXPECT_FALSE(dialog->GetButton(CLinkFilesDlg::IDC_RECORD)->IsEnabled());
    clock->Advance(59 * 1000);
    EXPECT_EQ(dialog->GetElapsedText(), "00:59");
    clock->Advance(121 * 1000);
    // At 180 seconds it stopped by itself, its row added; the label keeps the limit.
    EXPECT_FALSE(dialog->IsRecording());
    EXPECT_EQ(dialog->GetElapsedText(), "03:00");
    EXPECT_EQ(Names().back(), "Lesson0001_2.wma");
    clock->Advance(1000); // the graph itself stops from its timer
    EXPECT_TRUE(dialog->GetButton(CLinkFilesDlg::IDC_RECORD)->IsEnabled());

    // The next one skips the name a row holds (case aside) and the one recorded.
    dialog->OnCommand(CLinkFilesDlg::IDC_RECORD);
    EXPECT_EQ(dialog->GetRecordingPath(), sound + "\\Lesson0001_4.wma");
    // Leaving the tab stops it as Stop does.
    dialog->OnCommand(CLinkFilesDlg::IDC_TAB_FILE);
    EXPECT_FALSE(dialog->IsRecording());
    EXPECT_EQ(Names().back(), "Lesson0001_4.wma");
    EXPECT_EQ(dialog->GetCounterText(), "4/8");
}

TEST_F(LinkFilesTest, ARecordedNotePlaysBack) {
    Open();
    dialog->OnCommand(CLinkFilesDlg::IDC_TAB_RECORD);
    dialog->OnCommand(CLinkFilesDlg::IDC_RECORD);
    ASSERT_TRUE(dialog->IsRecording());
    const fs::path file = Native(dialog->GetRecordingPath());
    // Real sound from the test source, a little over a second of it.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(test_support::PumpUntil([&] {
        std::error_code error;
        return fs::file_size(file, error) > 8000 && !error &&
               std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1300);
    }));
    dialog->OnCommand(CLinkFilesDlg::IDC_STOP);
    clock->Advance(1000);
    ASSERT_EQ(dialog->GetGraphManager().GetSoundRecordState(), 4);
    dialog->SelectRow(0);
    dialog->OnCommand(CLinkFilesDlg::IDC_PLAY);
    EXPECT_TRUE(dialog->IsPlaying());
    int duration = 0;
    dialog->GetGraphManager().GetPlayDuration(&duration);
    EXPECT_GE(duration, 1);
    EXPECT_EQ(dialog->GetPosition()->GetRangeMax(), duration);
    dialog->OnCommand(CLinkFilesDlg::IDC_STOP);
    EXPECT_FALSE(dialog->IsPlaying());

    // Playing a row that is not a sound, or with nothing selected.
    dialog->OnCommand(CLinkFilesDlg::IDC_TAB_FILE);
    InsertFile(File("a.jpg"));
    dialog->SelectRow(1);
    boxes.Clear();
    dialog->OnCommand(CLinkFilesDlg::IDC_PLAY);
    EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3024});
    dialog->SelectRow(-1);
    boxes.Clear();
    dialog->OnCommand(CLinkFilesDlg::IDC_PLAY);
    EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3023});
    dialog->OnCommand(CLinkFilesDlg::IDC_OK);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(doc->GetAddedFileList().front(), dialog->GetRecordingPath());
}

// Where a playing note is, in seconds; -1 when it cannot be told (as while a seek settles).
double PlayPosition(CCameraGraphManager& graph) {
    ComPtr<IMediaSeeking> seeking;
    LONGLONG now = 0;
    if (!graph.GetPlayGraph() ||
        FAILED(graph.GetPlayGraph()->QueryInterface(IID_IMediaSeeking, seeking.put_void())) ||
        FAILED(seeking->GetCurrentPosition(&now)))
        return -1;
    return double(now) / 10000000;
}

TEST_F(LinkFilesTest, TheSliderMovesAPlayingNoteButNotARecording) {
    Open();
    dialog->OnCommand(CLinkFilesDlg::IDC_TAB_RECORD);
    CBitmapSlider* slider = dialog->GetPosition();
    // The player is in `state` (1 paused, 2 playing) with no change under way: a hand is slower
    // than the player, which takes a moment to settle after each command or seek.
    auto settled = [&](int state) {
        return test_support::PumpUntil(
            [&] { return dialog->GetGraphManager().GetPlayState() == state; });
    };
    // The paused player settles at `seconds`.
    auto at = [&](double seconds) {
        return test_support::PumpUntil([&] {
                   return std::abs(PlayPosition(dialog->GetGraphManager()) - seconds) < 0.1;
               }) &&
               settled(1);
    };
    auto key = [&](int code) {
        wxKeyEvent event(wxEVT_KEY_DOWN);
        event.m_keyCode = code;
        event.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(event);
        test_support::PumpEvents();
    };
    dialog->OnCommand(CLinkFilesDlg::IDC_RECORD);
    const fs::path file = Native(dialog->GetRecordingPath());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(test_support::PumpUntil([&] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(4400);
    }));
    clock->Advance(1000);
    ASSERT_EQ("00:01", dialog->GetElapsedText());
    // A recording only shows its time.
    key(WXK_END);
    EXPECT_EQ(1, slider->GetPos());
    dialog->OnCommand(CLinkFilesDlg::IDC_STOP);
    clock->Advance(1000);
    ASSERT_EQ(dialog->GetGraphManager().GetSoundRecordState(), 4);

    dialog->SelectRow(0);
    dialog->OnCommand(CLinkFilesDlg::IDC_PLAY);
    ASSERT_TRUE(dialog->IsPlaying());
    dialog->OnCommand(CLinkFilesDlg::IDC_PAUSE);
    ASSERT_TRUE(settled(1));
    const int length = slider->GetRangeMax();
    ASSERT_GE(length, 2);
    // A click at the far end of the channel (the button comes up once the seek settled), then
    // the keys.
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent click(type);
        click.m_x = slider->GetClientSize().x - 1;
        click.m_y = slider->GetClientSize().y / 2;
        click.SetEventObject(slider);
        slider->GetEventHandler()->ProcessEvent(click);
        test_support::PumpEvents();
        EXPECT_TRUE(settled(1));
    }
    EXPECT_EQ(length, slider->GetPos());
    EXPECT_TRUE(at(length));
    key(WXK_HOME);
    EXPECT_EQ("00:00", dialog->GetElapsedText());
    EXPECT_TRUE(at(0));
    key(WXK_RIGHT);
    EXPECT_EQ("00:01", dialog->GetElapsedText());
    EXPECT_TRUE(at(1));
    // Playing on from there, the seconds count from there.
    dialog->OnCommand(CLinkFilesDlg::IDC_PLAY);
    ASSERT_TRUE(settled(2));
    clock->Advance(1000);
    EXPECT_EQ("00:02", dialog->GetElapsedText());
    dialog->OnCommand(CLinkFilesDlg::IDC_STOP);
}

TEST_F(LinkFilesTest, ClosingDuringARecordingAsksAndDiscardsIt) {
    Open();
    dialog->OnCommand(CLinkFilesDlg::IDC_TAB_RECORD);
    dialog->OnCommand(CLinkFilesDlg::IDC_RECORD);
    const std::string path = dialog->GetRecordingPath();
    boxes.Answer({IDNO});
    dialog->OnCommand(CLinkFilesDlg::IDC_OK);
    EXPECT_EQ(boxes.Ids(), std::vector<UINT>{3019});
    EXPECT_TRUE(dialog->IsShown());
    boxes.Answer({IDYES});
    dialog->OnCommand(CLinkFilesDlg::IDC_CANCEL);
    EXPECT_EQ(dialog->GetReturnCode(), wxID_CANCEL);
    EXPECT_FALSE(fs::exists(Native(path)));
}

} // namespace
