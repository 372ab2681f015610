// The film recording dialog: its own preview of the camera, a record button, a progress bar of up
// to ten minutes, and a final name chosen when recording stops. The film is written into a
// temporary file in the project's Data folder and moved to the chosen name at the end.
#pragma once

#include <camera/camera_graph_manager.h>

#include <platform/ui/win_ui.h>

#include <wx/bitmap.h>
#include <wx/dialog.h>

#include <string>

class ButtonCtrl;
class CBitmapSlider;
class wxRadioButton;
class wxStaticText;

class CMovieRecDlg : public wxDialog {
public:
    enum : UINT {
        IDC_RECORD = 1,
        IDC_CLOSE = 2,
        IDC_PREVIEW = 1484,
        IDC_ELAPSED = 1485,
        IDC_SIZE_QVGA = 1486,
        IDC_SIZE_VGA = 1487,
        IDC_STOP_SAVE = 1488,
        IDC_PROGRESS = 11147,
    };
    enum : UINT_PTR {
        TIMER_ELAPSED = 0,
        TIMER_FOCUS = 1,
        TIMER_AUTO_FOCUS = 10,
    };
    static constexpr int kMaxSeconds = 600;

    explicit CMovieRecDlg(wxWindow* parent);
    ~CMovieRecDlg() override;

    // Runs a button's command.
    void OnCommand(UINT id);
    // A timer's tick.
    void OnTimer(UINT_PTR id);

    // "00:59", "01:00", "09:59".
    static std::string ElapsedText(int seconds);

    const std::string& GetTemporaryName() const { return _temporary; }
    int GetSeconds() const { return _seconds; }
    int GetSizeChoice() const { return _sizeMode; }
    CCameraGraphManager& GetGraphManager() { return _graph; }
    wxWindow* GetPreview() const { return _preview; }
    ButtonCtrl* GetButton(UINT id) const;
    // Record is on and the graph runs: a click on it starts the film.
    bool IsRecordReady() const;
    CBitmapSlider* GetProgress() const { return _progress; }
    wxStaticText* GetElapsed() const { return _elapsed; }

private:
    void CreateControls();
    void Prepare(int sizeMode);
    void SwitchSize(int sizeMode);
    void StopGraphs();
    void StopAndSave();
    void Cancel();
    // Ends the dialog, modal or not, with its result.
    void Finish(int code);
    void EnableButtons(bool enable);
    void OnButton(wxCommandEvent& event);
    void OnPaint(wxPaintEvent& event);

    CCameraGraphManager _graph;
    wxWindow* _preview = nullptr;
    wxStaticText* _elapsed = nullptr;
    CBitmapSlider* _progress = nullptr;
    wxRadioButton* _qvga = nullptr;
    wxRadioButton* _vga = nullptr;
    std::string _temporary; // native path, empty when none could be formed
    int _seconds = 0;
    int _sizeMode = 1; // 0: 320 × 240, 1: 640 × 480
    bool _closing = false;
    wxBitmap _background;
};
