// The link dialog.

#include <project/link_files_dlg.h>

#include <camera/app_access.h>
#include <camera/debug_trace.h>
#include <project/file_ops.h>
#include <project/path_helpers.h>
#include <project/project_xml.h>
#include <project/varano_doc.h>
#include <shell/bitmap_slider.h>
#include <shell/button_ctrl.h>

#include <platform/ui/dialog_keys.h>
#include <platform/ui/file_dialog.h>
#include <platform/ui/message_box.h>
#include <platform/ui/natural_layout.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_resources.h>
#include <platform/ui/wx_window.h>

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

const wxColour kBackground(219, 227, 253);
constexpr UINT kPanel[3] = {216, 213, 214};
constexpr UINT kListFrame = 221;

constexpr UINT kMsgTooMany = 3017, kMsgBadChars = 3010, kMsgNoFile = 3020, kMsgBadAddress = 3021,
               kMsgNoRow = 3023, kMsgNotSound = 3024, kMsgDiscard = 3019, kBrowseTitle = 3016;

// The kinds of the table below, pictures first; a file of another kind would get no button.
const char kBrowseFilter[] =
    "All Supported Files "
    "(*.jpg,*.jpeg,*.bmp,*.png,*.gif,*.svg,*.webp,*.tif,*.tiff,*.doc,*.xls,*.ppt,*.hwp,*.pdf,*."
    "docx,*.xlsx,*.pptx,*.odt,*.ods,*.odp,*.odg,*.txt,*.rtf,*.csv,*.avi,*.mpg,*.mpeg,*.wmv,*.asf,"
    "*.mp4,*.m4v,*.mkv,*.mov,*.webm,*.ogv,*.swf,*.mp3,*.wav,*.wma,*.midi,*.mid,*.ogg,*.oga,*."
    "opus,*.flac,*.m4a,*.aac)|*.jpg;*.jpeg;*.bmp;*.png;*.gif;*.svg;*.webp;*.tif;*.tiff;*.doc;*."
    "xls;*.ppt;*.hwp;*.pdf;*.docx;*.xlsx;*.pptx;*.odt;*.ods;*.odp;*.odg;*.txt;*.rtf;*.csv;*.avi;*."
    "mpg;*.mpeg;*.wmv;*.asf;*.mp4;*.m4v;*.mkv;*.mov;*.webm;*.ogv;*.swf;*.mp3;*.wav;*.wma;*.midi;*."
    "mid;*.ogg;*.oga;*.opus;*.flac;*.m4a;*.aac||";

// Files whose kind no link button shows: not taken, and named in one message.
void RefuseHiddenKinds(const std::vector<std::string>& names) {
    if (names.empty())
        return;
    std::string text = "These files are of a kind a link cannot show, and were not added:\n\n";
    for (const std::string& name : names)
        text += name + "\n";
    ui::MessageBox(text, MB_ICONSTOP);
}

// The timer that stops a recording graph counts its ticks for the whole process: the first stop
// waits one tick longer than the later ones.
int g_stopTicks = 0;

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool IsWebAddress(const std::string& text) {
    const std::string lower = LowerCase(text.substr(0, 8));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    return LowerCase(a) == LowerCase(b);
}

// TRUE when the stored path lies inside the stored folder.
bool Inside(const std::string& path, const std::string& folder) {
    if (folder.empty())
        return false;
    const std::string prefix = LowerCase(folder + "\\");
    return LowerCase(path).rfind(prefix, 0) == 0;
}

// The rows of the tab panels' pictures (drawn from y 40 to 115).
constexpr int kPanelLine = 78, kAddressRow = 59, kTitleRow = 97;

// Sizes `window` to its natural size, at least `width` wide, centred on `centre`.
void CentreAtNaturalSize(wxWindow* window, wxPoint centre, int width) {
    wxSize size = ui::NaturalSize(window);
    size.IncTo(wxSize(width, 0));
    window->SetSize(centre.x - size.x / 2, centre.y - size.y / 2, size.x, size.y);
}

struct ButtonSkin {
    UINT id;
    UINT normal, hover, pressed, disabled;
    bool tab;
    const char* role;
};

const ButtonSkin kButtons[] = {
    {CLinkFilesDlg::IDC_TAB_FILE, 191, 191, 192, 191, true, "File Tab"},
    {CLinkFilesDlg::IDC_TAB_WEB, 195, 195, 196, 195, true, "Web Tab"},
    {CLinkFilesDlg::IDC_TAB_RECORD, 193, 193, 194, 193, true, "Record Tab"},
    {CLinkFilesDlg::IDC_CANCEL, 197, 198, 199, 200, false, "Cancel"},
    {CLinkFilesDlg::IDC_DELETE, 201, 202, 203, 204, false, "Delete"},
    {CLinkFilesDlg::IDC_INSERT, 205, 206, 207, 208, false, "Insert"},
    {CLinkFilesDlg::IDC_BROWSE, 217, 218, 219, 220, false, "Browse"},
    {CLinkFilesDlg::IDC_OK, 209, 210, 211, 212, false, "OK"},
    {CLinkFilesDlg::IDC_RECORD, 222, 139, 224, 225, false, "Record"},
    {CLinkFilesDlg::IDC_STOP, 226, 227, 228, 229, false, "Stop"},
    {CLinkFilesDlg::IDC_PLAY, 230, 231, 232, 233, false, "Play"},
    {CLinkFilesDlg::IDC_PAUSE, 234, 235, 236, 237, false, "Pause"},
};

} // namespace

CLinkFilesDlg::CLinkFilesDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, "Link Files", wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetClientSize(591, 436);
    for (int i = 0; i < 3; ++i)
        _panels[i] = ui::LoadBitmapResource(kPanel[i]);
    _listFrame = ui::LoadBitmapResource(kListFrame);
    CreateControls();
    Bind(wxEVT_PAINT, &CLinkFilesDlg::OnPaint, this);
    // The list's focus mark is the dialog's to draw: it follows the focus.
    for (const wxEventType type : {wxEVT_SET_FOCUS, wxEVT_KILL_FOCUS})
        _list->Bind(wxEventTypeTag<wxFocusEvent>(type), [list = _list](wxFocusEvent& event) {
            // Also as the dialog goes: only what it is as a window is asked of it.
            if (wxWindow* dialog = list->GetParent(); dialog && !dialog->IsBeingDeleted())
                dialog->RefreshRect(list->GetRect().Inflate(6));
            event.Skip();
        });
    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { OnCommand(UINT(event.GetId())); });
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
        if (event.GetId() == int(IDC_SELECT_ALL))
            SetSelectAll(event.IsChecked());
        else if (event.GetId() == int(IDC_TITLE_LOCK))
            _title->SetEditable(!event.IsChecked());
    });
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Cancel(); });
    // Return is an ordinary key here: it presses a focused button, it is no default button's.
    ui::AnswerDialogKeys(this, {0, int(IDC_CANCEL)});
    // Ctrl+Tab and Ctrl+Page Down go to the next tab, with Shift or Page Up to the one before,
    // as in a notebook.
    Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        const int code = event.GetKeyCode();
        const bool tab = code == WXK_TAB || code == WXK_PAGEDOWN || code == WXK_PAGEUP;
        if (!tab || !event.ControlDown() || event.AltDown()) {
            event.Skip();
            return;
        }
        const bool back = code == WXK_PAGEUP || (code == WXK_TAB && event.ShiftDown());
        const int next = (_tab + (back ? 2 : 1)) % 3;
        OnCommand(UINT(IDC_TAB_FILE + next));
        FocusTab();
    });
    ui::BindMessage(this, WM_TIMER, [this](WPARAM id, LPARAM) {
        OnTimer(UINT_PTR(id));
        return LRESULT(0);
    });
    for (UINT message : {WM_SLIDER_DRAG, WM_SLIDER_STEP})
        ui::BindMessage(this, message, [this](WPARAM id, LPARAM position) {
            if (id == WPARAM(IDC_POSITION))
                OnPositionSlider(int(position));
            return LRESULT(0);
        });
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
        Initialise();
        event.Skip();
    });
}

CLinkFilesDlg::~CLinkFilesDlg() {
    // A dialog that goes without OK or Cancel keeps nothing it brought in.
    if (!_closed) {
        _graph.StopSoundRecord();
        _graph.StopPlay(TRUE);
        for (const std::string& path : _created)
            FileOps::Delete(path);
    }
}

void CLinkFilesDlg::CreateControls() {
    for (const ButtonSkin& skin : kButtons) {
        auto* button = new ButtonCtrl;
        if (!button->Create(this, skin.id, RECT{0, 0, 10, 10})) {
            DebugTrace("It was failed to create %s button.\n", skin.role);
            return;
        }
        button->SetBitmaps(skin.normal, skin.hover, skin.pressed, skin.disabled,
                           skin.tab ? TRUE : FALSE, skin.tab ? RGB(255, 0, 0) : 0,
                           skin.tab ? TRUE : FALSE);
        const wxSize size = button->GetBitmapSize();
        if (size.x > 0)
            button->SetSize(size);
        if (skin.tab)
            button->SetToggleMode(TRUE);
    }
    for (const auto& [id, tip] : {std::pair<UINT, UINT>{IDC_RECORD, 3033},
                                  {IDC_STOP, 3034},
                                  {IDC_PLAY, 3035},
                                  {IDC_PAUSE, 3036}})
        GetButton(id)->SetToolTipText(tip);
    const std::pair<UINT, wxPoint> fixed[] = {
        {IDC_TAB_FILE, {7, 9}},   {IDC_TAB_WEB, {109, 9}}, {IDC_TAB_RECORD, {211, 9}},
        {IDC_DELETE, {494, 354}}, {IDC_OK, {404, 390}},    {IDC_CANCEL, {499, 390}},
    };
    for (const auto& [id, at] : fixed)
        GetButton(id)->Move(at);

    _list = new wxListCtrl(this, int(IDC_LIST), wxPoint(15, 128), wxSize(561, 218),
                           wxLC_REPORT | wxLC_NO_HEADER | wxBORDER_NONE);
    _list->EnableCheckBoxes();
    _list->AppendColumn("", wxLIST_FORMAT_LEFT, 150);
    _list->AppendColumn("", wxLIST_FORMAT_LEFT, 420);
    // Rows 24 pixels high, as the images of the list make them.
    auto* images = new wxImageList(17, 24);
    _list->AssignImageList(images, wxIMAGE_LIST_SMALL);
    _list->Bind(wxEVT_LIST_ITEM_CHECKED, &CLinkFilesDlg::OnListItem, this);
    _list->Bind(wxEVT_LIST_ITEM_UNCHECKED, &CLinkFilesDlg::OnListItem, this);

    _counter = new wxStaticText(this, int(IDC_COUNTER), "0/8");
    _counter->SetBackgroundColour(kBackground);
    _selectAllBox = new wxCheckBox(this, int(IDC_SELECT_ALL), "");
    _titleLock = new wxCheckBox(this, int(IDC_TITLE_LOCK), "");
    _filePath = new wxTextCtrl(this, int(IDC_FILE_PATH), "");
    _address = new wxTextCtrl(this, int(IDC_ADDRESS), "");
    _title = new wxTextCtrl(this, int(IDC_TITLE), "");
    // GTK's fields and check boxes are taller than the rows the panel pictures were drawn for:
    // each gets its natural size, centred where the pictures want it. The file row sits on the
    // panel's line (y 78), the address and title rows on either side of it.
    CentreAtNaturalSize(_counter, {34, 366}, 26);
    CentreAtNaturalSize(_selectAllBox, {418, 366}, 14);
    CentreAtNaturalSize(_filePath, {221, kPanelLine}, 333);
    CentreAtNaturalSize(_address, {270, kAddressRow}, 430);
    CentreAtNaturalSize(_title, {163, kTitleRow}, 217);
    CentreAtNaturalSize(_titleLock, {289, kTitleRow}, 14);
    for (wxTextCtrl* edit : {_filePath, _address, _title})
        edit->SetMaxLength(1024);
    _address->Bind(wxEVT_TEXT, [this](wxCommandEvent& event) {
        SetAddressText(event.GetString().ToStdString(wxConvUTF8));
    });
    _position = new CBitmapSlider;
    if (_position->Create(this, IDC_POSITION, RECT{168, 71, 168 + 349, 71 + 14})) {
        _position->SetChannelBitmaps(238, 0, FALSE, 0);
        _position->SetThumbBitmaps(239, 0, FALSE, 0);
        _position->SetRange(0, 100);
    }
    _elapsed = new wxStaticText(this, int(IDC_ELAPSED), "00:00");
    _elapsed->SetBackgroundColour(*wxWHITE);
    CentreAtNaturalSize(_elapsed, {545, kPanelLine}, 35);
    // Tab goes as the eye reads the dialog: the tabs, what the tab shows, the list, then the
    // buttons that end the dialog.
    ui::OrderTabs({GetButton(IDC_TAB_FILE), GetButton(IDC_TAB_WEB), GetButton(IDC_TAB_RECORD),
                   _filePath, _address, _title, _titleLock, GetButton(IDC_INSERT),
                   GetButton(IDC_BROWSE), GetButton(IDC_RECORD), GetButton(IDC_STOP),
                   GetButton(IDC_PAUSE), GetButton(IDC_PLAY), _list, _selectAllBox,
                   GetButton(IDC_DELETE), GetButton(IDC_OK), GetButton(IDC_CANCEL)});
    SwitchTab(kFileTab);
}

void CLinkFilesDlg::FocusTab() {
    wxWindow* first = _tab == kFileTab  ? static_cast<wxWindow*>(_filePath)
                      : _tab == kWebTab ? static_cast<wxWindow*>(_address)
                                        : GetButton(IDC_RECORD);
    if (first != nullptr && first->IsShown() && first->IsEnabled())
        first->SetFocus();
}

ButtonCtrl* CLinkFilesDlg::GetButton(UINT id) const {
    return dynamic_cast<ButtonCtrl*>(FindWindow(int(id)));
}

CVaranoDoc* CLinkFilesDlg::Doc() const {
    return GetMainDoc();
}

UINT CLinkFilesDlg::GetLinkIconType(const std::string& path) {
    if (IsWebAddress(path))
        return 2;
    const size_t dot = path.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : LowerCase(path.substr(dot + 1));
    struct Kind {
        const char* extensions[16];
        UINT type;
    };
    // Besides the kinds of office files, the everyday ones of a Linux desktop, so that a
    // teaching file of those gets its button.
    static const Kind kinds[] = {
        {{"jpg", "bmp", "png", "gif", "jpeg", "svg", "webp", "tif", "tiff"}, 4},
        {{"doc", "xls", "ppt", "hwp", "pdf", "docx", "xlsx", "pptx", "odt", "ods", "odp", "odg",
          "txt", "rtf", "csv"},
         1},
        {{"avi", "mpg", "wmv", "asf", "mpeg", "mp4", "m4v", "mkv", "mov", "webm", "ogv"}, 7},
        {{"swf"}, 8},
        {{"mp3", "wav", "wma", "midi", "mid", "ogg", "oga", "opus", "flac", "m4a", "aac"}, 5},
    };
    for (const Kind& kind : kinds)
        for (const char* known : kind.extensions)
            if (known != nullptr && extension == known)
                return kind.type;
    return 0;
}

// --- opening and rows -------------------------------------------------------------------------

void CLinkFilesDlg::Initialise() {
    _rows.clear();
    _list->DeleteAllItems();
    if (CVaranoDoc* doc = Doc()) {
        const CProjectXml& xml = doc->GetProjectXml();
        for (int slot = 0; slot < kMaxLinks; ++slot) {
            const std::string title = xml.GetIconTitle(_page, 0, slot);
            const std::string path = xml.GetLinkPath(_page, 0, slot);
            if (title.empty() && path.empty())
                continue;
            // A file link keeps the path it was stored with, whatever its title says.
            AddRow(Row{title, path, xml.GetAutoRun(_page, 0, slot) != FALSE});
        }
    }
    UpdateCounter();
    // The links are where the keyboard starts; with none yet, the field a first one is typed in.
    if (_list->GetItemCount() > 0) {
        _list->SetFocus();
        _list->SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    } else {
        FocusTab();
    }
}

void CLinkFilesDlg::AddRow(const Row& row) {
    _updatingList = true;
    const long index = _list->InsertItem(_list->GetItemCount(), wxString::FromUTF8(row.name));
    _list->SetItem(index, 1,
                   wxString::FromUTF8(IsWebAddress(row.path) ? row.path : DisplayPath(row.path)));
    _updatingList = false;
    _rows.push_back(row);
}

void CLinkFilesDlg::RemoveRow(int index) {
    _updatingList = true;
    _list->DeleteItem(index);
    _updatingList = false;
    _rows.erase(_rows.begin() + index);
}

void CLinkFilesDlg::UpdateCounter() {
    char text[16];
    std::snprintf(text, sizeof text, "%d/%d", int(_rows.size()), kMaxLinks);
    _counter->SetLabel(text);
}

std::string CLinkFilesDlg::GetCounterText() const {
    return _counter->GetLabel().ToStdString();
}

std::string CLinkFilesDlg::GetElapsedText() const {
    return _elapsed->GetLabel().ToStdString();
}

std::string CLinkFilesDlg::GetTitleText() const {
    return _title->GetValue().ToStdString(wxConvUTF8);
}

void CLinkFilesDlg::SetFilePathText(const std::string& text) {
    _filePath->ChangeValue(wxString::FromUTF8(text));
}

void CLinkFilesDlg::SetAddressText(const std::string& text) {
    if (_address->GetValue() != wxString::FromUTF8(text))
        _address->ChangeValue(wxString::FromUTF8(text));
    const size_t slash = text.rfind('/');
    _title->ChangeValue(
        wxString::FromUTF8(slash == std::string::npos ? text : text.substr(slash + 1)));
}

void CLinkFilesDlg::SetRowChecked(int row, bool checked) {
    _list->CheckItem(row, checked);
    wxListEvent event(checked ? wxEVT_LIST_ITEM_CHECKED : wxEVT_LIST_ITEM_UNCHECKED);
    OnListItem(event);
}

void CLinkFilesDlg::SelectRow(int row) {
    for (int i = 0; i < _list->GetItemCount(); ++i)
        _list->SetItemState(i, i == row ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
}

void CLinkFilesDlg::SetSelectAll(bool all) {
    _selectAll = all;
    _selectAllBox->SetValue(all);
    _updatingList = true;
    for (int i = 0; i < _list->GetItemCount(); ++i)
        _list->CheckItem(i, all);
    _updatingList = false;
}

void CLinkFilesDlg::OnListItem(wxListEvent&) {
    if (_updatingList || !_selectAll)
        return;
    for (int i = 0; i < _list->GetItemCount(); ++i)
        if (!_list->IsItemChecked(i)) {
            _selectAll = false;
            _selectAllBox->SetValue(false);
            return;
        }
}

// --- tabs -------------------------------------------------------------------------------------

void CLinkFilesDlg::SwitchTab(int tab) {
    if (tab == kRecordTab && _tab == kRecordTab) {
        for (UINT id : {IDC_TAB_FILE, IDC_TAB_WEB, IDC_TAB_RECORD})
            GetButton(id)->SetCheck(id == IDC_TAB_RECORD);
        return;
    }
    if (tab != kRecordTab && _tab == kRecordTab && (_recording || _playing))
        Stop();
    _tab = tab;
    for (UINT id : {IDC_TAB_FILE, IDC_TAB_WEB, IDC_TAB_RECORD})
        GetButton(id)->SetCheck(int(id - IDC_TAB_FILE) == tab);
    ArrangeTab();
    Refresh();
    StopMediaOnTabChange();
}

void CLinkFilesDlg::ArrangeTab() {
    ButtonCtrl* insert = GetButton(IDC_INSERT);
    ButtonCtrl* browse = GetButton(IDC_BROWSE);
    const bool file = _tab == kFileTab, web = _tab == kWebTab, record = _tab == kRecordTab;
    insert->Show(!record);
    if (file)
        insert->Move(395, 66);
    else if (web)
        insert->Move(491, kAddressRow - insert->GetSize().y / 2);
    browse->Move(490, 66);
    browse->Show(file);
    _filePath->Show(file);
    _address->Show(web);
    _title->Show(web);
    _titleLock->Show(web);
    if (web) {
        _titleLock->SetValue(true);
        _title->SetEditable(false);
        if (_address->GetValue().IsEmpty())
            _address->ChangeValue("http://");
    }
    const std::pair<UINT, wxPoint> media[] = {
        {IDC_RECORD, {33, 64}}, {IDC_STOP, {66, 64}}, {IDC_PAUSE, {99, 64}}, {IDC_PLAY, {131, 64}}};
    for (const auto& [id, at] : media) {
        GetButton(id)->Move(at);
        GetButton(id)->Show(record);
    }
    _position->Show(record);
    _elapsed->Show(record);
    if (record) {
        const bool running = RecordingActive() || PlaybackActive();
        GetButton(IDC_PAUSE)->Enable(running);
        GetButton(IDC_STOP)->Enable(running);
        GetButton(IDC_TAB_RECORD)->Enable(true);
    }
}

void CLinkFilesDlg::StopMediaOnTabChange() {
    const HWND self = ui::HandleOf(this);
    const int record = _graph.GetSoundRecordState();
    if (record == 3 || record == 1) {
        _graph.StopSoundRecord();
        ui::KillTimer(self, TIMER_STOP);
        ui::KillTimer(self, TIMER_SECONDS);
    }
    const int play = _graph.GetPlayState();
    if (play == 2 || play == 1) {
        _graph.StopPlay(TRUE);
        ui::KillTimer(self, TIMER_STOP);
        ui::KillTimer(self, TIMER_SECONDS);
    }
}

// --- commands ---------------------------------------------------------------------------------

void CLinkFilesDlg::OnCommand(UINT id) {
    switch (id) {
    case IDC_TAB_FILE:
        SwitchTab(kFileTab);
        break;
    case IDC_TAB_WEB:
        SwitchTab(kWebTab);
        break;
    case IDC_TAB_RECORD:
        SwitchTab(kRecordTab);
        UpdateCounter();
        break;
    case IDC_BROWSE:
        Browse();
        break;
    case IDC_INSERT:
        Insert();
        break;
    case IDC_DELETE:
        Delete();
        break;
    case IDC_RECORD:
        Record();
        break;
    case IDC_STOP:
        Stop();
        break;
    case IDC_PLAY:
        Play();
        break;
    case IDC_PAUSE:
        Pause();
        break;
    case IDC_OK:
        Ok();
        break;
    case IDC_CANCEL:
        Cancel();
        break;
    default:
        break;
    }
}

std::string CLinkFilesDlg::CopyIntoData(const std::string& source) {
    CVaranoDoc* doc = Doc();
    if (doc == nullptr)
        return {};
    const std::string data = doc->GetDataFolder();
    std::string name = GetFileNameFromPath(source);
    if (FileOps::ExistsInFolder(data, name))
        name = FileOps::GetUniqueFileName(data, name);
    const std::string target = data + "\\" + name;
    if (!FileOps::Copy(source, target))
        return {};
    _created.push_back(target);
    // Files from a stick or a share of another system come marked as programs; the project's
    // copy is a document, whatever its source was marked.
    namespace fs = std::filesystem;
    std::error_code error;
    fs::permissions(FileSystemPath(target),
                    fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::remove, error);
    return target;
}

void CLinkFilesDlg::Browse() {
    if (int(_rows.size()) >= kMaxLinks) {
        ui::MessageBox(kMsgTooMany);
        return;
    }
    ui::FileDialogRequest request;
    request.kind = ui::FileDialogKind::Open;
    request.filter = kBrowseFilter;
    request.multiple = true;
    request.title = ui::LoadString(kBrowseTitle).substr(0, 260);
    const ui::FileDialogResult answer = ui::ShowFileDialog(request);
    if (!answer.ok || answer.paths.empty())
        return;
    if (_rows.size() + answer.paths.size() > size_t(kMaxLinks)) {
        ui::MessageBox(kMsgTooMany);
        return;
    }
    std::vector<std::string> hidden;
    wxBusyCursor wait;
    for (const std::string& path : answer.paths) {
        if (GetLinkIconType(FromNativePath(path)) == 0) {
            hidden.push_back(GetFileNameFromPath(FromNativePath(path)));
            continue;
        }
        const std::string copy = CopyIntoData(FromNativePath(path));
        if (copy.empty()) {
            ui::MessageBox("The file " + path + " could not be copied into the project.");
            continue;
        }
        AddRow(Row{GetFileNameFromPath(copy), copy, false});
    }
    RefuseHiddenKinds(hidden);
    UpdateCounter();
    _list->SetFocus();
}

void CLinkFilesDlg::Insert() {
    if (int(_rows.size()) >= kMaxLinks) {
        ui::MessageBox(kMsgTooMany);
        return;
    }
    if (_tab == kFileTab) {
        // Typed as the system names files; checked in stored form, where "/" has no place.
        const std::string path = FromNativePath(_filePath->GetValue().ToStdString(wxConvUTF8));
        if (path.find_first_of("\"*/<>?|") != std::string::npos) {
            ui::MessageBox(kMsgBadChars);
            _filePath->SetFocus();
            return;
        }
        std::error_code error;
        const std::string native = FileSystemPath(path).string();
        if (!path.empty() && std::filesystem::is_directory(native, error)) {
            ui::MessageBox("\"" + DisplayPath(path) +
                               "\" is a folder, and only a file can be linked. Type the path "
                               "of a file in it, or choose files with Browse.",
                           MB_ICONSTOP);
            _filePath->SetFocus();
            return;
        }
        if (path.empty() || !FileOps::Exists(path)) {
            ui::MessageBox(kMsgNoFile);
            _filePath->SetFocus();
            return;
        }
        if (GetLinkIconType(path) == 0) {
            RefuseHiddenKinds({GetFileNameFromPath(path)});
            _filePath->SetFocus();
            return;
        }
        wxBusyCursor wait;
        const std::string copy = CopyIntoData(path);
        if (copy.empty()) {
            ui::MessageBox("The file " + native + " could not be copied into the project.");
            return;
        }
        AddRow(Row{GetFileNameFromPath(copy), copy, false});
        _filePath->ChangeValue("");
    } else if (_tab == kWebTab) {
        const std::string address = _address->GetValue().ToStdString(wxConvUTF8);
        if (!IsWebAddress(address)) {
            ui::MessageBox(kMsgBadAddress);
            return;
        }
        AddRow(Row{_title->GetValue().ToStdString(wxConvUTF8), address, false});
        _address->ChangeValue("http://");
        _title->ChangeValue("");
        _titleLock->SetValue(true);
        _title->SetEditable(false);
    }
    UpdateCounter();
    _list->SetFocus();
}

void CLinkFilesDlg::Delete() {
    for (int i = int(_rows.size()) - 1; i >= 0; --i) {
        if (!_list->IsItemChecked(i))
            continue;
        _deleted.push_back(_rows[size_t(i)].path);
        RemoveRow(i);
    }
    UpdateCounter();
}

// --- recording and playback -------------------------------------------------------------------

bool CLinkFilesDlg::RecordingActive() {
    const int state = _graph.GetSoundRecordState();
    return _recording && (state == 3 || state == 1);
}

bool CLinkFilesDlg::PlaybackActive() {
    const int state = _graph.GetPlayState();
    return _playing && (state == 2 || state == 1);
}

void CLinkFilesDlg::EnableMediaButtons(bool idle) {
    GetButton(IDC_RECORD)->Enable(idle);
    GetButton(IDC_PLAY)->Enable(idle);
    GetButton(IDC_PAUSE)->Enable(!idle);
    GetButton(IDC_STOP)->Enable(!idle);
}

void CLinkFilesDlg::ShowElapsed(int seconds) {
    char text[16];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "00:%02d", seconds);
    else
        std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    _elapsed->SetLabel(text);
    _position->SetPos(seconds);
}

void CLinkFilesDlg::Record() {
    if (int(_rows.size()) >= kMaxLinks) {
        ui::MessageBox(kMsgTooMany);
        return;
    }
    CVaranoDoc* doc = Doc();
    const HWND self = ui::HandleOf(this);
    if (_graph.GetSoundRecordState() != 1) {
        _limit = kRecordLimit;
        _position->SetRange(0, kRecordLimit);
        _position->SetPos(0);
        ui::SetTimer(self, TIMER_SECONDS, 1000);
        _seconds = 0;
        // <page picture's name>_<n>.wma, the first n from the row count that no row and no
        // recording of this dialog uses.
        std::string base =
            doc ? GetFileNameFromPath(doc->GetProjectXml().GetCameraImageFullPath(_page))
                : std::string();
        base = base.size() > 4 ? base.substr(0, base.size() - 4) : std::string();
        const std::string sound = doc ? doc->GetSoundFolder() : std::string();
        for (int k = 0;; ++k) {
            char name[512];
            std::snprintf(name, sizeof name, "%s_%d.wma", base.c_str(), int(_rows.size()) + k);
            const std::string path = sound + "\\" + name;
            const bool used = std::find(_created.begin(), _created.end(), path) != _created.end() ||
                              std::any_of(_rows.begin(), _rows.end(), [&](const Row& row) {
                                  return SameIgnoringCase(row.name, name);
                              });
            if (!used) {
                _recordingPath = path;
                break;
            }
        }
        _created.push_back(_recordingPath);
    } else {
        ui::SetTimer(self, TIMER_SECONDS, 1000);
    }
    if (!_recordingPath.empty()) {
        std::error_code error;
        std::filesystem::create_directories(FileSystemPath(GetFolderFromPath(_recordingPath)),
                                            error);
        _graph.StartSoundRecord(_recordingPath);
        _playing = false;
        _recording = true;
    }
    GetButton(IDC_RECORD)->Enable(false);
    GetButton(IDC_PLAY)->Enable(false);
    GetButton(IDC_PAUSE)->Enable(true);
    GetButton(IDC_STOP)->Enable(true);
}

void CLinkFilesDlg::Stop() {
    const HWND self = ui::HandleOf(this);
    _graph.SetMediaState(4);
    ui::KillTimer(self, TIMER_SECONDS);
    if (_recording) {
        // The graph itself stops from the timer, once the last samples are written.
        ui::SetTimer(self, TIMER_STOP, 500);
        AddRow(Row{GetFileNameFromPath(_recordingPath), _recordingPath, false});
        SelectRow(int(_rows.size()) - 1);
        _list->SetFocus();
        _elapsed->SetLabel("00:00");
        _position->SetPos(0);
        _recording = false;
        UpdateCounter();
    } else {
        _graph.StopPlay(TRUE);
        _elapsed->SetLabel("00:00");
        _position->SetPos(0);
        _playing = false;
    }
    EnableMediaButtons(true);
}

void CLinkFilesDlg::Play() {
    int selected = -1;
    for (long i = _list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i != -1;
         i = _list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        selected = int(i);
    if (selected < 0) {
        ui::MessageBox(kMsgNoRow);
        return;
    }
    const std::string path = _rows[size_t(selected)].path;
    if (GetLinkIconType(path) != 5) {
        ui::MessageBox(kMsgNotSound);
        return;
    }
    const HWND self = ui::HandleOf(this);
    if (_graph.GetPlayState() == 1) {
        _graph.StartPlay(path);
        _playing = true;
    } else {
        _graph.StartPlay(path);
        _playing = true;
        int duration = 0;
        _graph.GetPlayDuration(&duration);
        _limit = duration;
        if (duration == 0) {
            ui::KillTimer(self, TIMER_SECONDS);
            _list->SetFocus();
            return;
        }
        _position->SetRange(0, duration);
        _position->SetPos(0);
        ui::SetTimer(self, TIMER_SECONDS, 1000);
        _seconds = 0;
    }
    GetButton(IDC_RECORD)->Enable(false);
    GetButton(IDC_PLAY)->Enable(false);
    GetButton(IDC_STOP)->Enable(true);
    GetButton(IDC_PAUSE)->Enable(true);
    _list->SetFocus();
}

void CLinkFilesDlg::Pause() {
    if (_recording && _graph.GetSoundRecordState() == 3) {
        _graph.PauseSoundRecord();
        GetButton(IDC_RECORD)->Enable(true);
    } else if (_playing && _graph.GetPlayState() == 2) {
        _graph.PausePlay();
        GetButton(IDC_PLAY)->Enable(true);
    }
    GetButton(IDC_PAUSE)->Enable(false);
}

// A note that plays or is paused goes to the second the slider was put at, and the seconds count
// on from there; a recording cannot be moved in, nor can nothing: the slider goes back.
void CLinkFilesDlg::OnPositionSlider(int seconds) {
    if (!_recording && PlaybackActive()) {
        _graph.SeekPlayTo(unsigned(std::max(seconds, 0)));
        _seconds = std::max(seconds, 0);
        ShowElapsed(_seconds);
        return;
    }
    _position->SetPos(_recording ? _seconds : 0);
}

void CLinkFilesDlg::OnTimer(UINT_PTR id) {
    const HWND self = ui::HandleOf(this);
    if (id == TIMER_SECONDS) {
        const bool running = (_recording && _graph.GetSoundRecordState() == 3) ||
                             (_playing && _graph.GetPlayState() == 2);
        if (!running)
            return;
        ++_seconds;
        if (_seconds >= _limit)
            Stop();
        ShowElapsed(_seconds);
    } else if (id == TIMER_STOP) {
        if (g_stopTicks == 1) {
            _graph.StopSoundRecord();
            ui::KillTimer(self, TIMER_STOP);
            g_stopTicks = 0;
        }
        ++g_stopTicks;
    }
}

// A recording stopped a moment ago still has its graph running until the stop timer; closing
// the dialog finishes that stop first, so the finished recording is kept, not discarded.
void CLinkFilesDlg::CompletePendingStop() {
    const HWND self = ui::HandleOf(this);
    if (ui::HasTimer(self, TIMER_STOP) && !_recording) {
        ui::KillTimer(self, TIMER_STOP);
        _graph.StopSoundRecord();
    }
}

// FALSE when the user keeps the running recording or playback.
bool CLinkFilesDlg::DiscardRunningMedia() {
    CompletePendingStop();
    const HWND self = ui::HandleOf(this);
    const int record = _graph.GetSoundRecordState();
    if (_recording && (record == 3 || record == 1)) {
        if (ui::MessageBox(kMsgDiscard, MB_YESNO) != IDYES)
            return false;
        _graph.StopSoundRecord();
        FileOps::Delete(_recordingPath);
        _created.erase(std::remove(_created.begin(), _created.end(), _recordingPath),
                       _created.end());
        _recording = false;
        ui::KillTimer(self, TIMER_STOP);
        ui::KillTimer(self, TIMER_SECONDS);
    }
    const int play = _graph.GetPlayState();
    if (_playing && (play == 2 || play == 1)) {
        if (ui::MessageBox(kMsgDiscard, MB_YESNO) != IDYES)
            return false;
        _graph.StopPlay(TRUE);
        _playing = false;
        ui::KillTimer(self, TIMER_STOP);
        ui::KillTimer(self, TIMER_SECONDS);
    }
    return true;
}

void CLinkFilesDlg::Ok() {
    if (!DiscardRunningMedia())
        return;
    CVaranoDoc* doc = Doc();
    if (doc != nullptr) {
        CProjectXml& xml = doc->GetProjectXml();
        for (int slot = 0; slot < kMaxLinks; ++slot) {
            xml.SetIconTitle(_page, 0, slot, "");
            xml.SetLinkPath(_page, 0, slot, "");
            xml.SetIconType(_page, 0, slot, 0);
            xml.SetAutoRun(_page, 0, slot, FALSE);
        }
        for (size_t j = 0; j < _rows.size(); ++j) {
            const Row& row = _rows[j];
            const int slot = int(j);
            xml.SetIconTitle(_page, 0, slot, row.name);
            xml.SetLinkPath(_page, 0, slot, row.path);
            // The kind follows the link itself: a title typed for a file keeps its button.
            xml.SetIconType(_page, 0, slot, GetLinkIconType(row.path));
            xml.SetAutoRun(_page, 0, slot, row.autoRun ? TRUE : FALSE);
        }
        // Files brought in now belong to the project once it is saved; the files of deleted
        // links go when it is saved. Web addresses and files outside the project stay alone.
        for (const std::string& path : _created) {
            const bool kept = std::any_of(_rows.begin(), _rows.end(),
                                          [&](const Row& row) { return row.path == path; });
            if (kept)
                doc->GetAddedFileList().push_back(path);
            else
                FileOps::Delete(path);
        }
        for (const std::string& path : _deleted) {
            const bool created =
                std::find(_created.begin(), _created.end(), path) != _created.end();
            if (!created && !IsWebAddress(path) &&
                (Inside(path, doc->GetDataFolder()) || Inside(path, doc->GetSoundFolder())))
                doc->GetRemovedFileList().push_back(path);
        }
    }
    _created.clear();
    Finish(wxID_OK);
}

void CLinkFilesDlg::Cancel() {
    if (_closed)
        return;
    if (!DiscardRunningMedia())
        return;
    for (const std::string& path : _created)
        FileOps::Delete(path);
    _created.clear();
    Finish(wxID_CANCEL);
}

void CLinkFilesDlg::Finish(int code) {
    _closed = true;
    if (IsModal())
        EndModal(code);
    else {
        SetReturnCode(code);
        Hide();
    }
}

void CLinkFilesDlg::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(kBackground));
    dc.Clear();
    if (_panels[_tab].IsOk())
        dc.DrawBitmap(_panels[_tab], 7, 40);
    if (_listFrame.IsOk())
        dc.DrawBitmap(_listFrame, 7, 121);
    // The list draws no focus of its own while it is empty: the frame round it shows it.
    wxWindow* focus = FindFocus();
    if (focus != nullptr && (focus == _list || _list->IsDescendant(focus)))
        ui::DrawFocusMark(dc, _list->GetRect().Inflate(5));
}
