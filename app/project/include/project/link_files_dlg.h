// The link dialog of Make mode: up to eight links of one page, each a file copied into the
// project, a web address, or a sound note recorded on the spot. Nothing reaches the project
// before OK; Cancel takes back every file the dialog brought in.
#pragma once

#include <camera/camera_graph_manager.h>

#include <platform/ui/win_ui.h>

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include <string>
#include <vector>

class ButtonCtrl;
class CBitmapSlider;
class CVaranoDoc;
class wxCheckBox;
class wxListCtrl;
class wxListEvent;
class wxStaticText;
class wxTextCtrl;

class CLinkFilesDlg : public wxDialog {
public:
    enum : UINT {
        IDC_LIST = 1011,
        IDC_TAB_FILE = 11140,
        IDC_TAB_WEB = 11141,
        IDC_TAB_RECORD = 11142,
        IDC_CANCEL = 11143,
        IDC_DELETE = 11144,
        IDC_INSERT = 11145,
        IDC_OK = 11146,
        IDC_BROWSE = 11148,
        IDC_RECORD = 11149,
        IDC_STOP = 11150,
        IDC_PLAY = 11151,
        IDC_PAUSE = 11152,
        IDC_POSITION = 11153,
        IDC_ELAPSED = 11154,
        IDC_COUNTER = 11160,
        IDC_SELECT_ALL = 11161,
        IDC_TITLE_LOCK = 11162,
        IDC_FILE_PATH = 11163,
        IDC_ADDRESS = 11164,
        IDC_TITLE = 11165,
    };
    enum Tab { kFileTab = 0, kWebTab = 1, kRecordTab = 2 };
    enum : UINT_PTR { TIMER_SECONDS = 0, TIMER_STOP = 1 };
    static constexpr int kMaxLinks = 8;
    static constexpr int kRecordLimit = 180;

    // A row of the list: the name or title, the path or address, and the page's autorun mark,
    // which stays with its link wherever OK puts it.
    struct Row {
        std::string name;
        std::string path;
        bool autoRun = false;
    };

    explicit CLinkFilesDlg(wxWindow* parent);
    ~CLinkFilesDlg() override;

    void SetPageIndex(int page) { _page = page; }
    // Reads the page's links; the modal run does it by itself.
    void Initialise();

    // The link kind of a path: 2 web, 4 picture, 1 document, 7 video, 8 animation, 5 sound.
    static UINT GetLinkIconType(const std::string& path);

    // The handlers, callable from tests.
    void OnCommand(UINT id);
    void OnTimer(UINT_PTR id);
    // The position slider was clicked, dragged or stepped to `seconds`.
    void OnPositionSlider(int seconds);
    void SetFilePathText(const std::string& text);
    void SetAddressText(const std::string& text);
    void SetRowChecked(int row, bool checked);
    void SelectRow(int row);
    void SetSelectAll(bool all);

    const std::vector<Row>& GetRows() const { return _rows; }
    std::string GetCounterText() const;
    std::string GetElapsedText() const;
    std::string GetTitleText() const;
    int GetTab() const { return _tab; }
    bool IsRecording() const { return _recording; }
    bool IsPlaying() const { return _playing; }
    const std::string& GetRecordingPath() const { return _recordingPath; }
    const std::vector<std::string>& GetCreatedFiles() const { return _created; }
    ButtonCtrl* GetButton(UINT id) const;
    CBitmapSlider* GetPosition() const { return _position; }
    CCameraGraphManager& GetGraphManager() { return _graph; }

private:
    void CreateControls();
    void SwitchTab(int tab);
    // The keyboard goes to the first control of the tab shown.
    void FocusTab();
    void ArrangeTab();
    void StopMediaOnTabChange();
    void Browse();
    void Insert();
    void Delete();
    void Record();
    void Stop();
    void Play();
    void Pause();
    void Ok();
    void Cancel();
    void Finish(int code);
    bool DiscardRunningMedia();
    void CompletePendingStop();
    // Copies a file into the Data folder under a unique name; the copy's stored path, or empty.
    std::string CopyIntoData(const std::string& source);
    void AddRow(const Row& row);
    void RemoveRow(int index);
    void UpdateCounter();
    void ShowElapsed(int seconds);
    void EnableMediaButtons(bool idle);
    bool RecordingActive();
    bool PlaybackActive();
    CVaranoDoc* Doc() const;
    void OnListItem(wxListEvent& event);
    void OnPaint(wxPaintEvent& event);

    int _page = 0;
    int _tab = kFileTab;
    bool _selectAll = false;
    std::vector<Row> _rows;
    std::vector<std::string> _created; // stored paths this dialog copied in or recorded
    std::vector<std::string> _deleted; // second columns of deleted rows
    std::string _recordingPath;
    int _seconds = 0;
    int _limit = 0;
    bool _playing = false;
    bool _recording = false;
    bool _closed = false;
    bool _updatingList = false;
    CCameraGraphManager _graph;

    wxListCtrl* _list = nullptr;
    wxStaticText* _counter = nullptr;
    wxStaticText* _elapsed = nullptr;
    wxCheckBox* _selectAllBox = nullptr;
    wxCheckBox* _titleLock = nullptr;
    wxTextCtrl* _filePath = nullptr;
    wxTextCtrl* _address = nullptr;
    wxTextCtrl* _title = nullptr;
    CBitmapSlider* _position = nullptr;
    wxBitmap _panels[3];
    wxBitmap _listFrame;
};
