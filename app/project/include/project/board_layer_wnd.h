// The whiteboard's drawing surface: a background (a capture of the monitor, a board picture or a
// saved board), a layer holding the strokes with their alpha, and the composed picture that is
// painted. Pen input becomes strokes of the board library, drawn on the strokes' own workers.
#pragma once

#include <project/board_records.h>

#include <slateo/bmp_merger.h>
#include <slateo/sl_bitmap.h>
#include <slateo/stroke.h>
#include <slateo/stroke_clock.h>

#include <wx/window.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class wxImage;

// What the surface reads from the board dialog that holds it.
class IBoardHost {
public:
    virtual const board::Record& GetEnvironmentInfo() const = 0;
    virtual const board::Record& GetToolInfo() const = 0;
    virtual const board::Record& GetLineInfo() const = 0;
    virtual const board::Record& GetSurfaceInfo() const = 0;
    virtual board::BoardState& GetBoardState() = 0;
    // Where WM_BOARD_SELECT_MODE goes.
    virtual HWND GetHostHandle() = 0;

protected:
    ~IBoardHost() = default;
};

namespace board {

// The board library's factories as the surface calls them; tests put recording ones in place.
struct Library {
    decltype(&BoardContentsInterface::CreateStroke) createStroke =
        &BoardContentsInterface::CreateStroke;
    decltype(&BoardContentsInterface::CreateDrawable) createDrawable =
        &BoardContentsInterface::CreateDrawable;
};
// Null puts the library's own factories back.
void SetLibrary(const Library* library);

// The open project's Data folder in stored form, empty without a project.
void SetDataFolderSource(std::function<std::string()> source);
// Opens the print dialog for the picture file and returns when it closed; by default the modal
// CPrintDlg.
using PrintRunner = std::function<void(wxWindow* parent, const std::string& picturePath)>;
void SetPrintRunner(PrintRunner runner);

// Pixels between the toolkit's pictures and the board's bitmaps (alpha 255 in, alpha dropped out).
bool ImageToBitmap(const wxImage& image, CSlBitmap& bitmap);
wxImage BitmapToImage(const CSlBitmap& bitmap);

} // namespace board

class CBoardLayerWnd : public wxWindow, public BoardContentsInterface::IStroke::INotify {
public:
    static constexpr UINT kControlId = 11199;
    static constexpr int kMaxHistory = 10;
    static constexpr int kThumbWidth = 60;
    static constexpr int kThumbHeight = 40;

    explicit CBoardLayerWnd(IBoardHost* host);
    ~CBoardLayerWnd() override;

    // The window's creation: a visible child, then InitBoard.
    bool Create(wxWindow* parent, const RECT& rect);

    void SetBoardRect(int left, int top, int right, int bottom);
    void SetMonitorFlags(DWORD flags) { m_monitorFlags = flags; }
    BOOL InitBoard();
    void ReleaseBitmaps();
    void SetBackground(int index);
    void SaveToHistory();
    void ClearHistory();
    void CaptureWindow();
    BOOL SaveImage(const std::string& path);
    void PrintBoard();
    // rect in screen coordinates.
    void RestoreBackground(RECT rect);
    int GetHistoryCount() const { return int(m_layerHistory.size()); }
    const std::vector<CSlBitmap*>& GetThumbnailList() const { return m_thumbHistory; }

    // Stroke notifications, on the strokes' workers.
    void OnStrokeEnd(BoardContentsInterface::IStroke* stroke, RECT dirty) override;
    void OnStrokeRelease(BoardContentsInterface::IStroke* stroke) override;
    void OnStrokeProgress(BoardContentsInterface::IStroke* stroke, RECT changed,
                          int remaining) override;

    // The message handlers (client coordinates).
    void OnLButtonDown(int x, int y);
    void OnMouseMove(int x, int y);
    void OnLButtonUp(int x, int y);
    LRESULT OnBoardRedraw(WPARAM wparam, LPARAM lparam);
    LRESULT OnEnvironment(WPARAM event, LPARAM record);

    const CSlBitmap& GetComposed() const { return m_composed; }
    const CSlBitmap& GetBackground() const { return m_background; }
    const CSlBitmap& GetLayer() const { return m_layer; }
    const std::vector<CSlBitmap*>& GetLayerHistory() const { return m_layerHistory; }
    const std::vector<CSlBitmap*>& GetBackgroundHistory() const { return m_bgHistory; }
    BoardContentsInterface::IStroke* GetCurrentStroke() const { return m_current; }
    const RECT& GetBoardRect() const { return m_boardRect; }
    const wxImage& GetSnapshot() const { return *m_snapshot; }
    // Strokes made by the window that have not ended yet.
    size_t LiveStrokeCount();

private:
    class TimerHost;

    // Ends every stroke of the window and waits until none will call it again. Only once the
    // window's handle is gone, so that no worker can be waiting on a send to it.
    void DetachStrokes();

    int BoardWidth() const { return m_boardRect.right - m_boardRect.left; }
    int BoardHeight() const { return m_boardRect.bottom - m_boardRect.top; }
    // rect in bitmap coordinates.
    void RestoreArea(RECT rect);
    void ComposeWholeLayer();
    void InvalidateBoard(const RECT& rect);
    BoardContentsInterface::IStroke* NewStroke();
    void OnPaint(wxPaintEvent& event);
    void OnSetCursor(wxSetCursorEvent& event);
    LRESULT OnRelease(WPARAM stroke);

    IBoardHost* m_host;
    std::mutex m_lock; // the invalid rectangle and the live strokes, which workers reach
    std::condition_variable m_strokesGone;
    RECT m_invalid;
    CSlBitmap m_layer;
    CSlBitmap m_composed;
    CSlBitmap m_background;
    std::vector<CSlBitmap*> m_layerHistory;
    std::vector<CSlBitmap*> m_bgHistory;
    std::vector<CSlBitmap*> m_thumbHistory;
    BoardContentsInterface::CBmpMerger m_merger;
    BoardContentsInterface::IStroke* m_current = nullptr;
    RECT m_boardRect;
    DWORD m_monitorFlags = 0;
    std::unique_ptr<wxImage> m_snapshot;
    std::set<BoardContentsInterface::IStroke*> m_live;
    bool m_closing = false;
    HWND m_handle = nullptr;
    std::unique_ptr<TimerHost> m_timerHost;
};
