#include "teach_frame.h"

#include "link_opening.h"
#include "main_view.h"
#include "picture_windows.h"

#include <camera/app_access.h>
#include <camera/camera_wnd.h>
#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>
#include <platform/ui/wx_resources.h>
#include <platform/ui/wx_window.h>
#include <project/page_recognizer.h>
#include <project/path_helpers.h>
#include <project/varano_doc.h>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <cstdio>
#include <filesystem>

CPageRecognizer& GetPageRecognizer() {
    static CPageRecognizer recognizer;
    return recognizer;
}

namespace {

// Set when a recognised page carries a sound to start by itself; cleared when it is started.
int g_autoRunPending = 0;

// The program's recognizer over the camera window's frames.
class PageRecognizerRecognition : public TeachRecognition {
public:
    void CaptureFrame() override { GetPageRecognizer().CaptureFrame(0); }
    int Recognize(std::string& label) override { return GetPageRecognizer().Recognize(0, label); }
    const BYTE* GetDisplayBits() override { return GetPageRecognizer().GetDisplayBits(0); }
};

void trace(const char* text) {
    std::fputs(text, stderr);
}

bool isSound(UINT type) {
    return type == 5 || type == 6;
}

struct LinkBitmaps {
    UINT type, normal, hover, pressed;
};
const LinkBitmaps kLinkBitmaps[] = {
    {1, 746, 747, 811}, {2, 736, 737, 807}, {3, 740, 741, 741}, {4, 742, 743, 809},
    {5, 748, 749, 812}, {6, 748, 749, 812}, {7, 744, 745, 810}, {8, 738, 739, 808},
};

struct PlayerBitmaps {
    UINT normal, hover, pressed, disabled;
};
const PlayerBitmaps kPlayerBitmaps[7] = {
    {779, 782, 781, 780}, {771, 774, 773, 772}, {775, 778, 777, 776}, {767, 770, 769, 768},
    {783, 320, 784, 784}, {763, 766, 765, 764}, {759, 762, 761, 760},
};

} // namespace

bool LinkBitmapIds(UINT type, UINT* normal, UINT* hover, UINT* pressed) {
    for (const LinkBitmaps& b : kLinkBitmaps)
        if (b.type == type) {
            *normal = b.normal, *hover = b.hover, *pressed = b.pressed;
            return true;
        }
    return false;
}

namespace {

const UINT kSkinPieces[7] = {751, 752, 753, 750, 754, 756, 757};

RECT rectOf(int x, int y, int w, int h) {
    return RECT{x, y, x + w, y + h};
}

} // namespace

CVaranoInnerTeach::CVaranoInnerTeach()
    : m_ownRecognition(std::make_unique<PageRecognizerRecognition>()),
      m_recognition(m_ownRecognition.get()) {}

CVaranoInnerTeach::~CVaranoInnerTeach() {
    m_sound.StopPlay(TRUE);
}

void CVaranoInnerTeach::SetRecognition(TeachRecognition* recognition) {
    m_recognition = recognition != nullptr ? recognition : m_ownRecognition.get();
}

bool CVaranoInnerTeach::Create(wxWindow* parent, int id) {
    if (!CVaranoInnerFrame::Create(parent, id))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_preview = new wxWindow(this, kPreview, wxPoint(24, 71), wxSize(196, 146));
    m_picture = new CSCGDIPlus(this, kPicture);
    m_picture->LoadImage(ui::ProgramFolder() + "/image/main_orvantek.bmp");
    for (int i = 0; i < kLinkButtons; ++i) {
        if (!m_links[i].Create(this, UINT(kFirstLink + i), rectOf(44, 287 + 39 * i, 158, 39))) {
            trace("It was failed to create image button.\n");
            return false;
        }
        // The caption (the link's title) beside the icon, as in Make mode: without its place the
        // buttons of one kind could not be told apart.
        m_links[i].SetIconTextLayout(TRUE);
    }
    for (int i = 0; i < 7; ++i)
        if (!m_player[i].Create(this, UINT(kStop + i), rectOf(0, 0, 30, 30))) {
            trace("It was failed to create image button.\n");
            return false;
        }
    if (!m_volume.Create(this, UINT(kVolume), rectOf(0, 0, 80, 8))) {
        trace("It was failed to create image button.\n");
        return false;
    }
    m_volume.SetChannelBitmaps(785, 0, FALSE, 0);
    m_volume.SetThumbBitmaps(758, 0, FALSE, 0);
    m_volume.SetRange(0, 100);
    m_volume.SetMargins(0, 0, 0, 0);
    m_volume.SetPos(100);
    for (int i = 0; i < 7; ++i) {
        const PlayerBitmaps& b = kPlayerBitmaps[i];
        m_player[i].SetBitmaps(b.normal, b.hover, b.pressed, b.disabled, TRUE, RGB(255, 255, 255),
                               FALSE);
    }
    GetPlayerButton(kPlay).SetToggleMode(TRUE);
    GetPlayerButton(kMute).SetToggleMode(TRUE);
    for (int i = 0; i < 7; ++i)
        m_skin[i] = ui::LoadBitmapResource(kSkinPieces[i]);
    m_title = ui::LoadBitmapResource(786);
    for (ButtonCtrl& link : m_links)
        link.Hide();
    EnablePlayer(false);
    GetPlayerButton(kPrevious).Disable();
    GetPlayerButton(kNext).Disable();

    Bind(wxEVT_BUTTON, [this](wxCommandEvent& event) { OnCommand(event.GetId()); });
    Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
        LayOutChildren();
        event.Skip();
    });
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    ui::BindMessage(this, WM_TIMER, [this](WPARAM timer, LPARAM) -> LRESULT {
        if (timer == kRecognitionTimer)
            OnRecognitionTimer();
        return 0;
    });
    ui::BindMessage(this, WM_SLIDER_DRAG, [this](WPARAM control, LPARAM position) -> LRESULT {
        if (control == WPARAM(kVolume)) {
            m_volumeLevel = int(position);
            if (!m_muted)
                m_sound.SetPlayVolume(m_volumeLevel);
        }
        return 0;
    });
    ui::BindMessage(this, WM_PICTURE_MOUSE, [this](WPARAM what, LPARAM) -> LRESULT {
        OnPictureMouse(what);
        return 0;
    });
    // The wheel zooms the page picture as the view's zoom buttons do.
    auto wheel = [this](wxMouseEvent& event) {
        auto* view = dynamic_cast<CVaranoView*>(GetParent());
        if (view != nullptr && IsShown())
            view->OnToolbarCommand(event.GetWheelRotation() > 0 ? 1465 : 1466);
        event.Skip();
    };
    Bind(wxEVT_MOUSEWHEEL, wheel);
    m_picture->Bind(wxEVT_MOUSEWHEEL, wheel);
    if (wxWindow* top = wxGetTopLevelParent(this))
        ui::AddPreDispatchFilter(top, [this](wxEvent& event) {
            if (event.GetEventType() != wxEVT_KEY_UP || !IsShownOnScreen())
                return false;
            return OnKeyUp(static_cast<wxKeyEvent&>(event).GetKeyCode());
        });
    LayOutChildren();
    return true;
}

std::vector<wxWindow*> CVaranoInnerTeach::TabStops() {
    std::vector<wxWindow*> stops;
    for (ButtonCtrl& link : m_links)
        stops.push_back(&link);
    stops.push_back(m_picture);
    for (int id : {kPrevious, kNext, kStop, kBack, kPlay, kForward, kMute})
        stops.push_back(&GetPlayerButton(id));
    return stops;
}

CProjectXml* CVaranoInnerTeach::ProjectXml() const {
    CVaranoDoc* doc = GetMainDoc();
    return doc != nullptr && doc->IsProjectOpen() ? &doc->GetProjectXml() : nullptr;
}

bool CVaranoInnerTeach::FullScreen() const {
    auto* view = dynamic_cast<CVaranoView*>(GetParent());
    return view != nullptr && view->IsFullScreen();
}

void CVaranoInnerTeach::EnablePlayer(bool enable) {
    for (int id = kStop; id <= kMute; ++id)
        GetPlayerButton(id).Enable(enable);
}

// The hand over a zoomed page that can be dragged; the arrow elsewhere.
void CVaranoInnerTeach::OnPictureMouse(WPARAM what) {
    if (m_picture->GetInteractionMode() == 2 && m_picture->GetZoom() != 100)
        m_pictureCursor = 321;
    else if (what == 1)
        m_pictureCursor = 322;
    else
        m_pictureCursor = 0;
    const wxCursor cursor =
        m_pictureCursor != 0 ? ui::LoadCursor(m_pictureCursor) : wxCursor(wxCURSOR_ARROW);
    m_picture->SetCursor(cursor);
    SetCursor(cursor);
}

// ---- Activation ---------------------------------------------------------------------------

void CVaranoInnerTeach::Activate(int) {
    GetPlayerButton(kPrevious).Disable();
    GetPlayerButton(kNext).Disable();
    m_previousEnabled = m_nextEnabled = 0;
    m_currentPage = -1;
    m_lastLabel.clear();
    // Frames come from the camera window, which keeps running while Teach mode covers it.
    if (m_camera != nullptr && m_recognition == m_ownRecognition.get()) {
        CCameraWnd* camera = m_camera;
        GetPageRecognizer().SetFrameSource([camera](int* width, int* height, BYTE** bits) {
            return camera->GetCurrentFrame(width, height, bits);
        });
    }
    SetRecognitionOn();
}

void CVaranoInnerTeach::Deactivate() {
    SetRecognitionOff();
    m_sound.StopPlay(TRUE);
    g_autoRunPending = 0;
    if (auto* view = dynamic_cast<CVaranoView*>(GetParent()))
        if (CMainToolbar* bar = view->GetMainToolbar())
            bar->SetButtonCheck(18, FALSE);
    GetPlayerButton(kPlay).SetCheck(FALSE);
    for (ButtonCtrl& link : m_links)
        link.Hide();
    for (ButtonCtrl& button : m_player)
        button.Disable();
    m_previousEnabled = m_nextEnabled = 0;
}

void CVaranoInnerTeach::SetRecognitionOn() {
    ui::SetTimer(ui::HandleOf(this), kRecognitionTimer, kRecognitionPeriod);
    m_recognitionOn = 1;
}

void CVaranoInnerTeach::SetRecognitionOff() {
    ui::KillTimer(ui::HandleOf(this), kRecognitionTimer);
    m_recognitionOn = 0;
}

// ---- The recognition tick -----------------------------------------------------------------

void CVaranoInnerTeach::OnRecognitionTimer() {
    m_recognition->CaptureFrame();
    CProjectXml* xml = ProjectXml();
    if (xml != nullptr) {
        // 0 once the sound has ended (or when none plays), 1 while it plays.
        if (!m_sound.CheckPlayEnd() && GetPlayerButton(kPlay).GetCheck())
            GetPlayerButton(kPlay).SetCheck(FALSE);
        if (g_autoRunPending) {
            g_autoRunPending = 0;
            // A sound that is not there is said once, as its button would say it.
            std::error_code error;
            if (std::filesystem::exists(FileSystemPath(m_autoRunPath), error)) {
                EnablePlayer(true);
                GetPlayerButton(kPlay).SetCheck(TRUE);
                m_sound.StartPlayAtVolume(m_autoRunPath, m_volume.GetPos());
            } else {
                TellLinkedFileMissing(m_autoRunPath);
            }
        }
        std::string label;
        const int match = m_recognition->Recognize(label);
        if (match > 1 && label != m_lastLabel) {
            EnablePlayer(false);
            GetPlayerButton(kPlay).SetCheck(FALSE);
            m_lastLabel = label;
            m_pictureIndex = 0;
            m_sound.StopPlay(TRUE);
            m_picture->Show();
            const int page = FindPageByLabel(label);
            m_currentPage = page;
            ShowPage(page);
            m_autoRunPath.clear();
            g_autoRunPending = 0;
            for (int j = 0; page >= 0 && j < xml->GetLinkCount(page, 0); ++j)
                if (xml->GetAutoRun(page, 0, j) && isSound(xml->GetIconType(page, 0, j))) {
                    m_autoRunPath = xml->GetLinkPath(page, 0, j);
                    g_autoRunPending = 1;
                }
            const int pictures = page >= 0 ? xml->GetContentListCount(page) : 0;
            m_previousEnabled = 0;
            m_nextEnabled = pictures > 2;
            GetPlayerButton(kPrevious).Disable();
            GetPlayerButton(kNext).Enable(m_nextEnabled != 0);
        }
    }
    if (!FullScreen())
        DrawRecognitionPreview();
}

int CVaranoInnerTeach::FindPageByLabel(const std::string& label) const {
    CProjectXml* xml = ProjectXml();
    if (xml == nullptr)
        return -1;
    const int count = xml->GetFileInfoCount();
    if (count == 0)
        return 0;
    for (int p = 0; p < count; ++p) {
        const std::string path = xml->GetCameraImageFullPath(p);
        if (path.substr(path.rfind('\\') + 1) == label)
            return p;
    }
    return -1;
}

void CVaranoInnerTeach::ShowPage(int page) {
    CProjectXml* xml = ProjectXml();
    if (!FullScreen())
        ShowLinkButtons(page);
    if (xml == nullptr || page < 0 || page >= xml->GetFileInfoCount())
        return;
    std::string path = xml->GetImagePath(page, 1);
    if (path.empty())
        path = xml->GetCameraImageFullPath(page);
    m_picturePath = path;
    m_picture->LoadImage(path);
    m_picture->Refresh();
}

void CVaranoInnerTeach::SetLinkButton(ButtonCtrl& button, UINT type, const std::string& path,
                                      const std::string& title) {
    UINT normal = 0, hover = 0, pressed = 0;
    if (LinkBitmapIds(type, &normal, &hover, &pressed))
        button.SetBitmaps(normal, hover, pressed, 0, TRUE, RGB(255, 255, 255), FALSE);
    // The teacher sees where the link leads as the system names it.
    button.SetToolTipText(DisplayPath(path).c_str());
    button.SetIconText(wxString::FromUTF8(title));
    button.Show();
}

void CVaranoInnerTeach::ShowLinkButtons(int page) {
    CProjectXml* xml = ProjectXml();
    int next = 0;
    if (xml != nullptr && page >= 0)
        for (int j = 0; j < kLinkButtons; ++j) {
            const std::string path = xml->GetLinkPath(page, 0, j);
            if (path.empty())
                continue;
            ButtonCtrl& button = m_links[next++];
            const UINT type = xml->GetIconType(page, 0, j);
            if (type == 0)
                button.Hide();
            else
                SetLinkButton(button, type, path, xml->GetIconTitle(page, 0, j));
        }
    for (int i = next; i < kLinkButtons; ++i)
        m_links[i].Hide();
}

// Button k shows the k-th slot with a link path, and so it opens that slot.
void CVaranoInnerTeach::OpenLink(int k) {
    CProjectXml* xml = ProjectXml();
    if (xml == nullptr)
        return;
    const int page = FindPageByLabel(m_lastLabel);
    if (page < 0)
        return;
    int shown = 0;
    for (int j = 0; j < kLinkButtons; ++j) {
        const std::string path = xml->GetLinkPath(page, 0, j);
        if (path.empty() || shown++ != k)
            continue;
        const UINT type = xml->GetIconType(page, 0, j);
        if (type == 0)
            return;
        if (type != 2 && type != 3 && !std::filesystem::exists(FileSystemPath(path))) {
            TellLinkedFileMissing(path);
            return;
        }
        // A sound that plays by itself is left to the recognition tick.
        if (isSound(type) && xml->GetAutoRun(page, 0, j))
            return;
        OpenLinkTarget(type, path);
        return;
    }
}

void DrawRecognitionBits(wxWindow* window, const BYTE* bits, const wxSize& size) {
    const int w = CPageRecognizer::kWidth, h = CPageRecognizer::kHeight;
    if (bits == nullptr || window == nullptr || size.x <= 0 || size.y <= 0)
        return;
    wxImage image(w, h, false);
    unsigned char* rgb = image.GetData();
    for (int i = 0; i < w * h; ++i) {
        rgb[3 * i] = bits[3 * i + 2];
        rgb[3 * i + 1] = bits[3 * i + 1];
        rgb[3 * i + 2] = bits[3 * i];
    }
    // The display bits are top row first: drawn as they are, the page stands upright.
    const wxBitmap scaled(image.Scale(size.x, size.y, wxIMAGE_QUALITY_NORMAL));
    wxClientDC dc(window);
    dc.DrawBitmap(scaled, 0, 0);
}

void CVaranoInnerTeach::DrawRecognitionPreview() {
    const BYTE* bits = m_recognition->GetDisplayBits();
    if (bits == nullptr || m_preview == nullptr)
        return;
    DrawRecognitionBits(m_preview, bits, wxSize(197, 147));
    ++m_previewDraws;
}

// ---- Player and pictures ------------------------------------------------------------------

void CVaranoInnerTeach::PlayOrPause() {
    switch (m_sound.GetPlayState()) {
    case 2:
        m_sound.PausePlay();
        break;
    case 1:
    case 4:
        m_sound.ResumePlay();
        break;
    default:
        GetPlayerButton(kPlay).SetCheck(FALSE);
        break;
    }
}

void CVaranoInnerTeach::OnCommand(int id) {
    if (id >= kFirstLink && id < kFirstLink + kLinkButtons) {
        OpenLink(id - kFirstLink);
        return;
    }
    switch (id) {
    case kStop:
        m_sound.StopPlay(FALSE);
        GetPlayerButton(kPlay).SetCheck(FALSE);
        break;
    case kBack:
        m_sound.SeekPlay(TRUE, 10);
        break;
    case kPlay:
        PlayOrPause();
        GetPlayerButton(kPlay).SetCheck(m_sound.GetPlayState() == 2);
        break;
    case kForward:
        m_sound.SeekPlay(FALSE, 10);
        break;
    case kMute:
        if (m_muted) {
            m_sound.SetPlayVolume(m_volumeLevel);
            m_muted = 0;
        } else {
            m_sound.SetPlayVolume(0);
            m_muted = 1;
        }
        GetPlayerButton(kMute).SetCheck(m_muted);
        break;
    case kPrevious:
        PreviousPicture();
        break;
    case kNext:
        NextPicture();
        break;
    default:
        break;
    }
}

void CVaranoInnerTeach::PreviousPicture() {
    if (m_lastLabel.empty() || m_pictureIndex <= 0)
        return;
    --m_pictureIndex;
    m_previousEnabled = m_pictureIndex > 0;
    m_nextEnabled = 1;
    ShowAlternate();
}

void CVaranoInnerTeach::NextPicture() {
    CProjectXml* xml = ProjectXml();
    if (m_lastLabel.empty() || xml == nullptr)
        return;
    const int page = FindPageByLabel(m_lastLabel);
    if (page < 0)
        return;
    ++m_pictureIndex;
    m_nextEnabled = m_pictureIndex < xml->GetContentListCount(page) - 2;
    m_previousEnabled = 1;
    ShowAlternate();
}

void CVaranoInnerTeach::ShowAlternate() {
    GetPlayerButton(kPrevious).Enable(m_previousEnabled != 0);
    GetPlayerButton(kNext).Enable(m_nextEnabled != 0);
    if (auto* view = dynamic_cast<CVaranoView*>(GetParent()))
        view->SetLayoutStep(0);
    CProjectXml* xml = ProjectXml();
    const int page = FindPageByLabel(m_lastLabel);
    if (xml == nullptr || page < 0)
        return;
    std::string path = xml->GetImagePath(page, m_pictureIndex + 1);
    if (m_pictureIndex == 0 && path.empty())
        path = xml->GetCameraImageFullPath(page);
    m_picturePath = path;
    m_picture->LoadImage(path);
    m_picture->Refresh();
}

bool CVaranoInnerTeach::OnKeyUp(int code) {
    switch (code) {
    case WXK_LEFT:
        if (!m_previousEnabled)
            return false;
        PreviousPicture();
        return true;
    case WXK_RIGHT:
        if (!m_nextEnabled)
            return false;
        NextPicture();
        return true;
    case WXK_NUMPAD_ADD:
    case WXK_ADD:
    case '+':
    case '=':
    case WXK_NUMPAD_SUBTRACT:
    case WXK_SUBTRACT:
    case '-': {
        const bool in = code == WXK_NUMPAD_ADD || code == WXK_ADD || code == '+' || code == '=';
        ui::SendMessage(ui::HandleOf(m_picture), WM_PICTURE_ZOOM, kPictureZoom, in ? 0 : 1);
        return true;
    }
    case WXK_F3: {
        PlayOrPause();
        const int state = m_sound.GetPlayState();
        GetPlayerButton(kPlay).SetCheck(state != 1 && state != 4);
        return true;
    }
    case WXK_F5: {
        const bool wasOn = m_recognitionOn != 0;
        if (wasOn)
            SetRecognitionOff();
        else
            SetRecognitionOn();
        if (auto* view = dynamic_cast<CVaranoView*>(GetParent()))
            if (CMainToolbar* bar = view->GetMainToolbar())
                bar->SetButtonCheck(18, wasOn);
        return true;
    }
    default:
        return false;
    }
}

// ---- Skin and layout ----------------------------------------------------------------------

BOOL CVaranoInnerTeach::LoadBackgroundBitmap(UINT id) {
    m_background = ui::LoadBitmapResource(id);
    m_backgroundSize = m_background.IsOk() ? m_background.GetSize() : wxSize();
    return m_background.IsOk();
}

BOOL CVaranoInnerTeach::LoadBackgroundFile(std::string path) {
    wxImage image;
    m_background = wxBitmap();
    if (wxFileExists(path) && image.LoadFile(path))
        m_background = wxBitmap(image);
    m_backgroundSize = m_background.IsOk() ? m_background.GetSize() : wxSize();
    return m_background.IsOk();
}

void CVaranoInnerTeach::LayOutChildren() {
    const bool full = FullScreen();
    const int panel = full ? 0 : kPanelWidth;
    const wxSize size = GetClientSize();
    const int width = size.x, height = size.y;
    m_preview->Show(!full);
    if (full)
        for (ButtonCtrl& link : m_links)
            link.Hide();
    else
        ShowLinkButtons(m_currentPage);
    // Inside the skin's edges: the corner pieces' size, or a small margin without a skin.
    const int edge = m_skin[0].IsOk() ? m_skin[0].GetWidth() : 8;
    const int bottom = 50;
    // In full screen the top band holds the hint to leave it.
    const int top = full ? std::max(edge, LeaveHintBand().GetBottom() + 3) : edge;
    m_picture->SetSize(panel + edge, top, std::max(0, width - panel - 2 * edge),
                       std::max(0, height - top - bottom));
    const int titleWidth = m_title.IsOk() ? m_title.GetWidth() : 0;
    const int c = (width - panel - titleWidth) / 2 + panel;
    GetPlayerButton(kPrevious).SetSize(panel + 15, height - 40, 27, 27);
    GetPlayerButton(kNext).SetSize(panel + 44, height - 40, 27, 27);
    for (int i = 0; i < 4; ++i)
        m_player[i].SetSize(c + 12 + 32 * i, height - 41, 30, 30);
    GetPlayerButton(kMute).SetSize(c + 172, height - 34, 16, 16);
    m_volume.SetSize(c + 193, height - 31, 80, 8);
    for (int i = 0; i < 7; ++i)
        m_player[i].SetToolTipText(UINT(3026 + i));
    Refresh();
}

wxFont CVaranoInnerTeach::LeaveHintFont() const {
    wxFont font = GetFont();
    if (!font.IsOk())
        font = *wxNORMAL_FONT;
    font.SetPixelSize(wxSize(0, kHintLetters));
    font.SetWeight(wxFONTWEIGHT_BOLD);
    return font;
}

// At the top right, over the top edge and below it: the picture starts under it.
wxRect CVaranoInnerTeach::LeaveHintBand() const {
    const wxFont font = LeaveHintFont();
    wxSize text;
    GetTextExtent(wxString::FromUTF8(ui::LoadString(3069)), &text.x, &text.y, nullptr, nullptr,
                  &font);
    const wxSize band = text + wxSize(2 * kHintPadding, kHintPadding);
    const int edge = m_skin[0].IsOk() ? m_skin[0].GetWidth() : 8;
    return wxRect(wxPoint(GetClientSize().x - edge - band.x, 2), band);
}

void CVaranoInnerTeach::DrawBackground(wxDC& dc, const wxRect& rect) {
    wxBitmap buffer(std::max(1, rect.width), std::max(1, rect.height));
    wxMemoryDC memory(buffer);
    memory.SetBackground(*wxWHITE_BRUSH);
    memory.Clear();
    const bool full = FullScreen();
    const int panel = full ? 0 : kPanelWidth;
    if (!full && m_background.IsOk())
        memory.DrawBitmap(m_background, 11, 24, true);
    // Corners: top-left, top-right, bottom-left, bottom-right; then the edges tiled.
    const wxBitmap& tl = m_skin[0];
    if (tl.IsOk()) {
        const int e = tl.GetWidth();
        const int right = rect.width - e, lower = rect.height - e;
        memory.DrawBitmap(m_skin[0], panel, 0, true);
        if (m_skin[1].IsOk())
            memory.DrawBitmap(m_skin[1], right, 0, true);
        if (m_skin[2].IsOk())
            memory.DrawBitmap(m_skin[2], panel, lower, true);
        if (m_skin[3].IsOk())
            memory.DrawBitmap(m_skin[3], right, lower, true);
        if (m_skin[4].IsOk() && m_skin[4].GetHeight() > 0)
            for (int y = e; y < lower; y += m_skin[4].GetHeight()) {
                memory.DrawBitmap(m_skin[4], panel, y, true);
                memory.DrawBitmap(m_skin[4], right, y, true);
            }
        if (m_skin[5].IsOk() && m_skin[5].GetWidth() > 0)
            for (int x = panel + e; x < right; x += m_skin[5].GetWidth())
                memory.DrawBitmap(m_skin[5], x, 0, true);
        if (m_skin[6].IsOk() && m_skin[6].GetWidth() > 0)
            for (int x = panel + e; x < right; x += m_skin[6].GetWidth())
                memory.DrawBitmap(m_skin[6], x, lower, true);
    }
    if (m_title.IsOk())
        memory.DrawBitmap(m_title, (rect.width - panel - m_title.GetWidth()) / 2 + panel,
                          rect.height - m_title.GetHeight() - 9, true);
    if (full) {
        // Plain ground under the letters, above the picture.
        const wxRect band = LeaveHintBand();
        memory.SetPen(wxPen(wxColour(0x7A, 0x9C, 0xCB)));
        memory.SetBrush(*wxWHITE_BRUSH);
        memory.DrawRectangle(band);
        memory.SetFont(LeaveHintFont());
        memory.SetTextForeground(*wxBLACK);
        memory.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
        memory.DrawText(wxString::FromUTF8(ui::LoadString(3069)), band.x + kHintPadding,
                        band.y + kHintPadding / 2);
    }
    memory.SelectObject(wxNullBitmap);
    dc.DrawBitmap(buffer, rect.x, rect.y);
}
