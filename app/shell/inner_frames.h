// The three work-mode frames: children of the main view, one per mode, made by name and told when
// they become the visible mode frame and when they stop being it.
#pragma once

#include <platform/ui/win_ui.h>
#include <project/rx_bitmap.h>

#include <wx/bitmap.h>
#include <wx/window.h>

#include <string>
#include <vector>

class CCameraWnd;

class CVaranoInnerFrame : public wxWindow {
public:
    CVaranoInnerFrame() = default;
    ~CVaranoInnerFrame() override = default;
    virtual bool Create(wxWindow* parent, int id);

    virtual void Activate(int) {}
    virtual BOOL LoadBackgroundBitmap(UINT) { return TRUE; }
    virtual BOOL LoadBackgroundFile(std::string) { return TRUE; }
    virtual void DrawBackground(wxDC&, const wxRect&) {}
    virtual void Deactivate() {}
    // The controls Tab visits, in reading order; those hidden or disabled now are passed over.
    virtual std::vector<wxWindow*> TabStops() { return {}; }
    // Tab (`forward`) or Shift+Tab: the keyboard goes to the next or the previous stop, round
    // from the last to the first; from outside the stops, to the first or the last. False when
    // no stop can take it.
    bool MoveKeyboardFocus(bool forward);

    void SetCameraWnd(CCameraWnd* camera) { m_camera = camera; }
    CCameraWnd* GetCameraWnd() const { return m_camera; }
    const CRXBitmap& GetRecognitionBitmap() const { return m_recognitionBitmap; }

protected:
    CCameraWnd* m_camera = nullptr;
    wxBitmap m_background;
    wxSize m_backgroundSize;
    CRXBitmap m_recognitionBitmap;
};

class CVaranoInnerCamera : public CVaranoInnerFrame {
public:
    void Activate(int) override;
    void Deactivate() override;
};

// Make and Teach frames have headers of their own.
class CVaranoInnerMake;  // make_frame.h
class CVaranoInnerTeach; // teach_frame.h

// The frames by class name: a new frame of that class (not yet created as a window), or null.
CVaranoInnerFrame* CreateInnerFrame(const std::string& className);
// Whether a frame is of the class of a mode (0 Camera, 1 Make, 2 Teach).
bool IsInnerFrameOfKind(const CVaranoInnerFrame* frame, int kind);
// The class name of a mode's frame.
const char* InnerFrameClassName(int kind);
