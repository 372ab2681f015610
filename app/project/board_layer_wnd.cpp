#include <project/board_layer_wnd.h>

#include <project/file_ops.h>
#include <project/path_helpers.h>
#include <project/picture_file.h>
#include <project/print_dlg.h>

#include <shell/display_monitors.h>

#include <platform/ui/message_box.h>
#include <platform/ui/messages.h>
#include <platform/ui/resources.h>
#include <platform/ui/timers.h>
#include <platform/ui/window_stacking.h>
#include <platform/ui/wx_resources.h>
#include <platform/ui/wx_window.h>

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/image.h>
#include <wx/thread.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

using namespace BoardContentsInterface;

namespace board {
namespace {

const Library kLibrary;

} // namespace

std::atomic<const Library*> g_library{&kLibrary};
std::function<std::string()> g_dataFolder;
PrintRunner g_printRunner;

void SetLibrary(const Library* library) {
    g_library.store(library ? library : &kLibrary);
}
void SetDataFolderSource(std::function<std::string()> source) {
    g_dataFolder = std::move(source);
}
void SetPrintRunner(PrintRunner runner) {
    g_printRunner = std::move(runner);
}

bool ImageToBitmap(const wxImage& image, CSlBitmap& bitmap) {
    if (!image.IsOk() || !bitmap.Create(image.GetWidth(), image.GetHeight(), 32))
        return false;
    const unsigned char* rgb = image.GetData();
    for (int y = 0; y < image.GetHeight(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bitmap.Row(y));
        for (int x = 0; x < image.GetWidth(); ++x, rgb += 3)
            row[x] = 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
    }
    return true;
}

wxImage BitmapToImage(const CSlBitmap& bitmap) {
    if (bitmap.GetBits() == nullptr || bitmap.GetBitsPerPixel() != 32)
        return wxImage();
    wxImage image(bitmap.GetWidth(), bitmap.GetHeight(), false);
    unsigned char* rgb = image.GetData();
    for (int y = 0; y < bitmap.GetHeight(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(bitmap.Row(y));
        for (int x = 0; x < bitmap.GetWidth(); ++x, rgb += 3) {
            rgb[0] = uint8_t(row[x] >> 16);
            rgb[1] = uint8_t(row[x] >> 8);
            rgb[2] = uint8_t(row[x]);
        }
    }
    return image;
}

} // namespace board

namespace {

// The surface's own messages: the worker's release of the current stroke, and a finish timer
// cancelled from a worker.
constexpr UINT kReleaseMessage = WM_USER + 806;
constexpr UINT kKillStrokeTimer = WM_USER + 807;

constexpr RECT kEmpty{INT_MAX, INT_MAX, INT_MIN, INT_MIN};

void DebugTrace(const char*, ...) {}

bool IsEmpty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
void Unite(RECT& into, const RECT& r) {
    into.left = std::min(into.left, r.left);
    into.top = std::min(into.top, r.top);
    into.right = std::max(into.right, r.right);
    into.bottom = std::max(into.bottom, r.bottom);
}
RECT Clipped(const RECT& r, const CSlBitmap& b) {
    return RECT{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0),
                std::min<LONG>(r.right, b.GetWidth()), std::min<LONG>(r.bottom, b.GetHeight())};
}
bool HasPixels(const CSlBitmap& b) {
    return b.GetBits() != nullptr && b.GetBitsPerPixel() == 32;
}
uint32_t* PixelRow(const CSlBitmap& b, int y) {
    return reinterpret_cast<uint32_t*>(b.Row(y));
}

// Copies src's pixels to dst with src's top-left at (dx, dy), clipped to both.
void CopyPixels(CSlBitmap& dst, int dx, int dy, const CSlBitmap& src) {
    if (!HasPixels(dst) || !HasPixels(src))
        return;
    const int x0 = std::max(0, dx), x1 = std::min(dst.GetWidth(), dx + src.GetWidth());
    const int y0 = std::max(0, dy), y1 = std::min(dst.GetHeight(), dy + src.GetHeight());
    if (x1 <= x0)
        return;
    for (int y = y0; y < y1; ++y)
        std::memcpy(PixelRow(dst, y) + x0, PixelRow(src, y - dy) + (x0 - dx), size_t(x1 - x0) * 4);
}

// Nearest-pixel stretch of the whole of src over the whole of dst.
void StretchPixels(CSlBitmap& dst, const CSlBitmap& src) {
    if (!HasPixels(dst) || !HasPixels(src))
        return;
    const int w = dst.GetWidth(), h = dst.GetHeight();
    for (int y = 0; y < h; ++y) {
        const uint32_t* s = PixelRow(src, int(int64_t(y) * src.GetHeight() / h));
        uint32_t* d = PixelRow(dst, y);
        for (int x = 0; x < w; ++x)
            d[x] = s[int64_t(x) * src.GetWidth() / w];
    }
}

void FillOpaque(CSlBitmap& b, COLORREF colour) {
    b.FillSolidRect(RECT{0, 0, b.GetWidth(), b.GetHeight()}, colour, 255);
}

bool CaptureScreen(const RECT& area, CSlBitmap& into) {
    const int w = area.right - area.left, h = area.bottom - area.top;
    if (w <= 0 || h <= 0)
        return false;
    // What was just taken off the screen (the menu the board was chosen from, a tool tip) is
    // painted over first, else the picture keeps it or a hole where it was.
    ui::PaintUncovered();
    wxScreenDC screen;
    wxBitmap bitmap(w, h, 24);
    {
        wxMemoryDC memory(bitmap);
        memory.SetBackground(*wxBLACK_BRUSH);
        memory.Clear();
        memory.Blit(0, 0, w, h, &screen, area.left, area.top);
    }
    return board::ImageToBitmap(bitmap.ConvertToImage(), into);
}

RgbPicture ToPicture(const wxImage& image) {
    RgbPicture picture;
    if (!image.IsOk())
        return picture;
    picture.width = image.GetWidth();
    picture.height = image.GetHeight();
    picture.rgb.assign(image.GetData(),
                       image.GetData() + size_t(picture.width) * picture.height * 3);
    return picture;
}

void DestroyAll(std::vector<CSlBitmap*>& list) {
    for (CSlBitmap* b : list)
        delete b;
    list.clear();
}

// Newest first, at most `limit` entries.
void PushFront(std::vector<CSlBitmap*>& list, CSlBitmap* entry, size_t limit) {
    while (list.size() >= limit) {
        delete list.back();
        list.pop_back();
    }
    list.insert(list.begin(), entry);
}

const void* g_installedHost = nullptr;

} // namespace

// Finish timers of strokes run on the window's own timers, so the user-interface loop (or a
// test's manual clock) serves them.
class CBoardLayerWnd::TimerHost : public IStrokeTimerHost {
public:
    explicit TimerHost(HWND window) : _window(window) {}

    UINT_PTR SetTimer(UINT elapseMs, StrokeTimerProc proc) override {
        std::lock_guard<std::mutex> hold(_lock);
        const UINT_PTR id = _next++;
        if (!ui::SetTimer(_window, id, elapseMs))
            return 0;
        _procs[id] = proc;
        return id;
    }

    void KillTimer(UINT_PTR id) override {
        if (wxIsMainThread()) {
            Kill(id);
            return;
        }
        {
            std::lock_guard<std::mutex> hold(_lock);
            _procs.erase(id);
        }
        ui::PostMessage(_window, kKillStrokeTimer, id);
    }

    void Kill(UINT_PTR id) {
        {
            std::lock_guard<std::mutex> hold(_lock);
            _procs.erase(id);
        }
        ui::KillTimer(_window, id);
    }

    // WM_TIMER of the window.
    void Fire(UINT_PTR id) {
        StrokeTimerProc proc = nullptr;
        {
            std::lock_guard<std::mutex> hold(_lock);
            auto it = _procs.find(id);
            if (it != _procs.end())
                proc = it->second;
        }
        if (proc)
            proc(id);
        else
            ui::KillTimer(_window, id);
    }

private:
    HWND _window;
    std::mutex _lock;
    std::map<UINT_PTR, StrokeTimerProc> _procs;
    UINT_PTR _next = 100;
};

CBoardLayerWnd::CBoardLayerWnd(IBoardHost* host)
    : m_host(host), m_invalid(kEmpty), m_boardRect{0, 0, 0, 0} {}

CBoardLayerWnd::~CBoardLayerWnd() {
    if (HasCapture())
        ReleaseMouse();
    // The handle dies first: a worker's send to it returns at once from here on.
    SendDestroyEvent();
    DetachStrokes();
    if (g_installedHost != nullptr && g_installedHost == m_timerHost.get()) {
        SetStrokeTimerHost(nullptr);
        g_installedHost = nullptr;
    }
    ReleaseBitmaps();
    ClearHistory();
}

bool CBoardLayerWnd::Create(wxWindow* parent, const RECT& rect) {
    if (!wxWindow::Create(parent, int(kControlId), wxPoint(rect.left, rect.top),
                          wxSize(rect.right - rect.left, rect.bottom - rect.top),
                          wxFULL_REPAINT_ON_RESIZE | wxWANTS_CHARS))
        return false;
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    m_handle = ui::HandleOf(this);
    m_timerHost = std::make_unique<TimerHost>(m_handle);
    SetStrokeTimerHost(m_timerHost.get());
    g_installedHost = m_timerHost.get();

    Bind(wxEVT_PAINT, &CBoardLayerWnd::OnPaint, this);
    Bind(wxEVT_SET_CURSOR, &CBoardLayerWnd::OnSetCursor, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { OnLButtonDown(e.GetX(), e.GetY()); });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        OnMouseMove(e.GetX(), e.GetY());
        e.Skip();
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) { OnLButtonUp(e.GetX(), e.GetY()); });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [](wxMouseCaptureLostEvent&) {});
    ui::BindMessage(this, WM_BOARD_REDRAW,
                    [this](WPARAM w, LPARAM l) { return OnBoardRedraw(w, l); });
    ui::BindMessage(this, WM_BOARD_ENVIRONMENT,
                    [this](WPARAM w, LPARAM l) { return OnEnvironment(w, l); });
    ui::BindMessage(this, kReleaseMessage, [this](WPARAM w, LPARAM) { return OnRelease(w); });
    ui::BindMessage(this, kKillStrokeTimer, [this](WPARAM w, LPARAM) -> LRESULT {
        m_timerHost->Kill(UINT_PTR(w));
        return 0;
    });
    ui::BindMessage(this, WM_TIMER, [this](WPARAM w, LPARAM) -> LRESULT {
        m_timerHost->Fire(UINT_PTR(w));
        return 0;
    });

    InitBoard();
    m_snapshot = std::make_unique<wxImage>();
    return true;
}

void CBoardLayerWnd::SetBoardRect(int left, int top, int right, int bottom) {
    m_boardRect = RECT{left, top, right, bottom};
}

BOOL CBoardLayerWnd::InitBoard() {
    if (m_background.GetDC() != nullptr)
        ReleaseBitmaps();

    CDisplayMonitors monitors;
    monitors.Refresh();
    const auto& list = monitors.Monitors();
    const bool single = list.size() < 2;
    for (const ui::MonitorInfo& monitor : list) {
        if (!single && monitor.dwFlags != m_monitorFlags)
            continue;
        CaptureScreen(monitor.rcMonitor, m_background);
        break;
    }
    if (m_background.GetDC() == nullptr)
        return FALSE;

    const auto* env = m_host ? m_host->GetEnvironmentInfo().AsEnvironment() : nullptr;
    m_merger.SetBgColor(env ? env->background : 0xFFFFFFFF, env ? env->value : 0);

    const int w = BoardWidth(), h = BoardHeight();
    // Without a board rectangle there is nothing to draw on yet.
    if (w <= 0 || h <= 0 || !m_layer.Create(w, h, 32) || !m_composed.Create(w, h, 32)) {
        m_layer.Destroy();
        m_composed.Destroy();
        return FALSE;
    }
    m_layer.CleanAll();
    RestoreArea(RECT{0, 0, w, h});
    ComposeWholeLayer();
    InvalidateBoard(RECT{0, 0, w, h});
    return TRUE;
}

void CBoardLayerWnd::ReleaseBitmaps() {
    for (CSlBitmap* b : {&m_layer, &m_composed, &m_background}) {
        if (HasPixels(*b))
            b->CleanAll();
        b->Destroy();
    }
}

void CBoardLayerWnd::RestoreArea(RECT rect) {
    if (!HasPixels(m_composed) || !HasPixels(m_background))
        return;
    rect = Clipped(rect, m_composed);
    rect = Clipped(rect, m_background);
    for (int y = rect.top; y < rect.bottom; ++y)
        std::memcpy(PixelRow(m_composed, y) + rect.left, PixelRow(m_background, y) + rect.left,
                    size_t(std::max<LONG>(0, rect.right - rect.left)) * 4);
}

void CBoardLayerWnd::RestoreBackground(RECT rect) {
    RestoreArea(RECT{rect.left - m_boardRect.left, rect.top - m_boardRect.top,
                     rect.right - m_boardRect.left, rect.bottom - m_boardRect.top});
}

void CBoardLayerWnd::ComposeWholeLayer() {
    if (!HasPixels(m_composed) || !HasPixels(m_layer))
        return;
    m_merger.InitDst(&m_composed);
    m_merger.InitSrc(&m_layer);
    const SIZE size{m_composed.GetWidth(), m_composed.GetHeight()};
    IDrawable* drawable = board::g_library.load()->createDrawable(size, nullptr, nullptr, nullptr,
                                                                  nullptr, nullptr, nullptr);
    if (drawable == nullptr)
        return;
    RECT all{0, 0, size.cx, size.cy};
    drawable->Draw(0, &all, &m_layer, &CBmpMerger::AlphaSrcSolidDst, &m_merger, 0);
    delete drawable;
}

void CBoardLayerWnd::InvalidateBoard(const RECT& r) {
    if (IsEmpty(r))
        return;
    RefreshRect(wxRect(r.left, r.top, r.right - r.left, r.bottom - r.top), false);
}

void CBoardLayerWnd::SetBackground(int index) {
    const int w = BoardWidth(), h = BoardHeight();
    if (index < 0 || w <= 0 || h <= 0)
        return;
    if (index <= 3) {
        wxImage board(w, h, false);
        const COLORREF fill = index == 0 ? COLORREF(0x176119) : COLORREF(0xFFFFFF);
        board.SetRGB(wxRect(0, 0, w, h), uint8_t(GetRValue(fill)), uint8_t(GetGValue(fill)),
                     uint8_t(GetBValue(fill)));
        if (index == 1 || index == 2) {
            const std::string name =
                index == 1 ? "/image/music_board_full.bmp" : "/image/line_board_full.bmp";
            wxImage picture;
            if (picture.LoadFile(ui::ProgramFolder() + name, wxBITMAP_TYPE_ANY)) {
                const int areaWidth = h * 4 / 3;
                const int x = h >= picture.GetHeight() ? (w - areaWidth) / 2 : 0;
                wxImage scaled = picture.Scale(areaWidth, h, wxIMAGE_QUALITY_BILINEAR);
                board.Paste(scaled, x, 0);
            }
        }
        CSlBitmap temporary;
        if (!board::ImageToBitmap(board, temporary))
            return;
        if (!HasPixels(m_layer) || m_layer.GetWidth() != w || m_layer.GetHeight() != h) {
            m_layer.Destroy();
            m_layer.Create(w, h, 32);
        }
        m_layer.CleanAll();
        m_composed.Destroy();
        m_background.Destroy();
        temporary.Clone(m_composed);
        temporary.Clone(m_background);
    } else {
        const size_t i = size_t(index - 4);
        // An index beyond the history names no board: nothing changes.
        if (i >= m_layerHistory.size())
            return;
        const CSlBitmap& layer = *m_layerHistory[i];
        const CSlBitmap& background = *m_bgHistory[i];
        m_layer.Destroy();
        m_composed.Destroy();
        m_background.Destroy();
        if (layer.GetWidth() == w && layer.GetHeight() == h) {
            layer.Clone(m_layer);
            background.Clone(m_composed);
            background.Clone(m_background);
        } else {
            m_layer.Create(w, h, 32);
            m_composed.Create(w, h, 32);
            m_background.Create(w, h, 32);
            if (w < layer.GetWidth()) {
                StretchPixels(m_layer, layer);
                StretchPixels(m_composed, background);
                StretchPixels(m_background, background);
            } else {
                FillOpaque(m_composed, 0xFFFFFF);
                FillOpaque(m_background, 0xFFFFFF);
                const int dx = (w - layer.GetWidth()) / 2, dy = (h - layer.GetHeight()) / 2;
                CopyPixels(m_layer, dx, dy, layer);
                CopyPixels(m_composed, dx, dy, background);
                CopyPixels(m_background, dx, dy, background);
            }
        }
    }
    ComposeWholeLayer();
    InvalidateBoard(RECT{0, 0, w, h});
    if (m_host != nullptr) {
        board::BoardState& state = m_host->GetBoardState();
        state.selectedMode = state.lastDrawingMode;
        ui::SendMessage(m_host->GetHostHandle(), WM_BOARD_SELECT_MODE, WPARAM(state.selectedMode));
    }
}

void CBoardLayerWnd::SaveToHistory() {
    // Nothing to keep before the board has its pictures.
    if (!HasPixels(m_composed) || !HasPixels(m_layer) || !HasPixels(m_background))
        return;
    const int w = m_composed.GetWidth(), h = m_composed.GetHeight();
    auto thumb = std::make_unique<CSlBitmap>();
    if (!thumb->Create(kThumbWidth, kThumbHeight, 32))
        return;
    thumb->DrawDC(RECT{0, 0, kThumbWidth, kThumbHeight}, m_composed.GetDC(), RECT{0, 0, w, h},
                  0xFFFFFFFF, 255, FALSE);
    PushFront(m_thumbHistory, thumb.release(), kMaxHistory);

    RestoreArea(RECT{0, 0, w, h});
    auto background = std::make_unique<CSlBitmap>();
    auto layer = std::make_unique<CSlBitmap>();
    background->Create(1, 1, 32);
    layer->Create(1, 1, 32);
    m_composed.Clone(*background);
    m_layer.Clone(*layer);
    PushFront(m_layerHistory, layer.release(), kMaxHistory);
    PushFront(m_bgHistory, background.release(), kMaxHistory);
    m_layer.CleanAll();
}

void CBoardLayerWnd::ClearHistory() {
    DestroyAll(m_layerHistory);
    DestroyAll(m_bgHistory);
    DestroyAll(m_thumbHistory);
}

void CBoardLayerWnd::CaptureWindow() {
    // The client area shows the composed picture, pixel for pixel.
    m_snapshot = std::make_unique<wxImage>(board::BitmapToImage(m_composed));
}

BOOL CBoardLayerWnd::SaveImage(const std::string& path) {
    if (!m_snapshot || !m_snapshot->IsOk())
        return FALSE;
    return WritePictureFile(path, ToPicture(*m_snapshot)) ? TRUE : FALSE;
}

void CBoardLayerWnd::PrintBoard() {
    if (!IsShown() || !HasPixels(m_composed))
        return;
    namespace fs = std::filesystem;
    const std::string dataFolder = board::g_dataFolder ? board::g_dataFolder() : std::string();
    std::string path;
    std::string privateFolder;
    // Nothing is printed without its picture, and the teacher is told where it failed.
    const auto cannotWrite = [](const std::string& folder) {
        ui::MessageBox("The board could not be written to " + folder +
                           " for printing, so nothing was printed.",
                       MB_OK | MB_ICONEXCLAMATION);
    };
    if (!dataFolder.empty()) {
        path = FileSystemPath(dataFolder + "\\" +
                              FileOps::GetUniqueFileName(dataFolder, "tmpPrint.jpg"))
                   .string();
    } else {
        // Without a project the picture goes to a folder of our own, never to a shared place.
        std::string pattern = (fs::temp_directory_path() / "qk318-print-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            cannotWrite(fs::path(pattern).parent_path().string());
            return;
        }
        privateFolder = pattern;
        path = privateFolder + "/tmpPrint.jpg";
    }
    if (!WritePictureFile(path, ToPicture(board::BitmapToImage(m_composed)))) {
        cannotWrite(fs::path(path).parent_path().string());
    } else if (board::g_printRunner) {
        board::g_printRunner(this, path);
    } else {
        CPrintDlg dialog(this, path);
        dialog.ShowModal();
    }
    std::error_code ignored;
    fs::remove(path, ignored);
    if (!privateFolder.empty())
        fs::remove_all(privateFolder, ignored);
}

IStroke* CBoardLayerWnd::NewStroke() {
    if (m_host == nullptr || !HasPixels(m_layer))
        return nullptr;
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_closing)
        return nullptr;
    IStroke* stroke = board::g_library.load()->createStroke(
        m_layer, nullptr, nullptr, this, m_host->GetEnvironmentInfo().AsEnvironment(),
        m_host->GetToolInfo().AsTool(), m_host->GetLineInfo().AsLine(),
        m_host->GetSurfaceInfo().AsSurface());
    if (stroke != nullptr)
        m_live.insert(stroke);
    return stroke;
}

void CBoardLayerWnd::OnLButtonDown(int x, int y) {
    if (m_current == nullptr)
        m_current = NewStroke();
    if (!HasCapture() && IsShownOnScreen())
        CaptureMouse();
    if (m_current != nullptr && !m_current->Begin(x, y)) {
        // The stroke is already ending: this press starts the next one.
        m_current = NewStroke();
        if (m_current != nullptr)
            m_current->Begin(x, y);
    }
}

void CBoardLayerWnd::OnMouseMove(int x, int y) {
    if (m_current != nullptr)
        m_current->MoveTo(x, y);
}

void CBoardLayerWnd::OnLButtonUp(int x, int y) {
    if (m_current != nullptr) {
        m_current->End(x, y);
        m_current->Finish(0);
    }
    if (HasCapture())
        ReleaseMouse();
}

LRESULT CBoardLayerWnd::OnBoardRedraw(WPARAM wparam, LPARAM lparam) {
    RECT rect;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        rect = m_invalid;
        m_invalid = kEmpty;
    }
    auto* stroke = reinterpret_cast<IStroke*>(wparam);
    if (IsEmpty(rect))
        return 0;
    if (stroke != nullptr && HasPixels(m_composed)) {
        const RECT area = Clipped(rect, m_composed);
        if (!IsEmpty(area)) {
            RestoreArea(area);
            m_merger.InitDst(&m_composed);
            if (lparam == 1) {
                m_merger.InitSrc(&stroke->GetBitmap());
                stroke->Draw(area, &CBmpMerger::AlphaSrcSolidDst, &m_merger);
            } else {
                stroke->Draw(area, &CBmpMerger::SolidDst, &m_merger);
            }
        }
    }
    InvalidateBoard(rect);
    return 0;
}

LRESULT CBoardLayerWnd::OnRelease(WPARAM stroke) {
    if (reinterpret_cast<IStroke*>(stroke) == m_current && m_current != nullptr) {
        m_current = nullptr;
        if (HasCapture())
            ReleaseMouse();
    }
    return 0;
}

LRESULT CBoardLayerWnd::OnEnvironment(WPARAM event, LPARAM record) {
    if (event == 11 || event == 13) {
        IStroke* stroke = m_current;
        m_current = nullptr;
        if (stroke != nullptr)
            stroke->Finish(TRUE);
        return 0;
    }
    DebugTrace("ASSERT(CCapturedScreen::OnEnvironment) %d 0x%x\r\n", int(event),
               unsigned(uintptr_t(record)));
    return 0;
}

void CBoardLayerWnd::OnStrokeEnd(IStroke* stroke, RECT dirty) {
    bool closing;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Unite(m_invalid, dirty);
        closing = m_closing;
    }
    if (!closing)
        ui::SendMessage(m_handle, WM_BOARD_REDRAW, WPARAM(stroke), 1);
    std::lock_guard<std::mutex> hold(m_lock);
    m_live.erase(stroke);
    m_strokesGone.notify_all();
}

void CBoardLayerWnd::OnStrokeRelease(IStroke* stroke) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (m_closing)
            return;
    }
    ui::SendMessage(m_handle, kReleaseMessage, WPARAM(stroke));
}

void CBoardLayerWnd::OnStrokeProgress(IStroke* stroke, RECT changed, int remaining) {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        Unite(m_invalid, changed);
        if (m_closing || remaining != 0)
            return;
    }
    // Composing touches the window's bitmaps: it runs on the window's thread.
    ui::SendMessage(m_handle, WM_BOARD_REDRAW, WPARAM(stroke), 0);
}

void CBoardLayerWnd::DetachStrokes() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_closing = true;
    m_current = nullptr;
    // Under the lock no stroke can reach its end and be deleted while it is told to end.
    for (IStroke* stroke : m_live)
        stroke->Finish(TRUE);
    m_strokesGone.wait(hold, [this] { return m_live.empty(); });
}

size_t CBoardLayerWnd::LiveStrokeCount() {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_live.size();
}

void CBoardLayerWnd::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (m_composed.GetDC() == nullptr)
        return;
    dc.DrawBitmap(wxBitmap(board::BitmapToImage(m_composed)), 0, 0);
}

void CBoardLayerWnd::OnSetCursor(wxSetCursorEvent& event) {
    if (!IsShown() || m_host == nullptr)
        return;
    UINT id = 0;
    switch (m_host->GetBoardState().selectedMode) {
    case 2:
        id = 316;
        break;
    case 3:
        id = 315;
        break;
    case 4:
        id = 314;
        break;
    case 5:
        id = 313;
        break;
    default:
        return;
    }
    wxCursor cursor = ui::LoadCursor(id);
    if (cursor.IsOk())
        event.SetCursor(cursor);
}
