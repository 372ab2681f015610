// Teach mode: every 700 ms the page under the camera is looked up in the project's recognition
// database; the page found is shown with its link buttons, a sound marked to play by itself
// starts on the next tick, and a small player and the page's alternate pictures go with it.
#pragma once

#include "inner_frames.h"

#include <camera/camera_graph_manager.h>
#include <shell/bitmap_slider.h>
#include <shell/button_ctrl.h>

#include <array>
#include <memory>
#include <string>

class CPageRecognizer;
class CProjectXml;
class CSCGDIPlus;

// The program's one page recognizer: Teach mode recognises with it, and the project's database
// is loaded into it each time Teach mode is entered.
CPageRecognizer& GetPageRecognizer();

// Draws the recogniser's 320 × 240 display bits (top row first, blue-green-red) upright into
// the window, stretched to `size`.
void DrawRecognitionBits(wxWindow* window, const BYTE* bits, const wxSize& size);

// The bitmaps of a link button by the link's icon type (1 to 8); false for other types.
bool LinkBitmapIds(UINT type, UINT* normal, UINT* hover, UINT* pressed);

// What one recognition tick asks: take the camera's frame, name the page on it, and the picture
// to show in the preview (320 × 240, top row first, blue-green-red).
class TeachRecognition {
public:
    virtual ~TeachRecognition() = default;
    virtual void CaptureFrame() = 0;
    // The match value and, for a match, the page's label.
    virtual int Recognize(std::string& label) = 0;
    virtual const BYTE* GetDisplayBits() = 0;
};

class CVaranoInnerTeach : public CVaranoInnerFrame {
public:
    static constexpr int kPreview = 10301;
    static constexpr int kPicture = 11103;
    static constexpr int kFirstLink = 11118;
    static constexpr int kLinkButtons = 8;
    static constexpr int kStop = 11126;
    static constexpr int kBack = 11127;
    static constexpr int kPlay = 11128;
    static constexpr int kForward = 11129;
    static constexpr int kMute = 11130;
    static constexpr int kPrevious = 11131;
    static constexpr int kNext = 11132;
    static constexpr int kVolume = 11133;
    static constexpr UINT_PTR kRecognitionTimer = 1;
    static constexpr UINT kRecognitionPeriod = 700;
    static constexpr int kPanelWidth = 245;
    // The full-screen hint to leave it: its letters' height and the room round them.
    static constexpr int kHintLetters = 18, kHintPadding = 8;

    CVaranoInnerTeach();
    ~CVaranoInnerTeach() override;
    bool Create(wxWindow* parent, int id) override;

    void Activate(int) override;
    void Deactivate() override;
    BOOL LoadBackgroundBitmap(UINT id) override;
    BOOL LoadBackgroundFile(std::string path) override;
    void DrawBackground(wxDC& dc, const wxRect& rect) override;
    wxFont LeaveHintFont() const;
    wxRect LeaveHintBand() const;
    // The link buttons, the page picture (which the keys start on), then the player. The volume
    // slider is left out: its arrows would step the pictures at the same time.
    std::vector<wxWindow*> TabStops() override;

    // Tests put a scripted recognition here; null goes back to the program's recognizer.
    void SetRecognition(TeachRecognition* recognition);

    void SetRecognitionOn();
    void SetRecognitionOff();
    int IsRecognitionOn() const { return m_recognitionOn; }
    void OnRecognitionTimer();
    int FindPageByLabel(const std::string& label) const;
    void ShowPage(int page);
    void ShowLinkButtons(int page);
    void OpenLink(int k);
    void DrawRecognitionPreview();
    void PreviousPicture();
    void NextPicture();
    // A mouse report of the page picture (WM_PICTURE_MOUSE) sets the cursor over it.
    void OnPictureMouse(WPARAM what);
    // The cursor resource last chosen for the page picture (321, 322), 0 for the arrow.
    UINT GetPictureCursor() const { return m_pictureCursor; }
    // A key released over the program while Teach mode is shown; true when it was used.
    bool OnKeyUp(int code);

    const std::string& GetCurrentPicturePath() const { return m_picturePath; }
    const std::string& GetLastLabel() const { return m_lastLabel; }
    const std::string& GetAutoRunSoundPath() const { return m_autoRunPath; }
    int GetCurrentPage() const { return m_currentPage; }
    int GetPictureIndex() const { return m_pictureIndex; }
    int IsMuted() const { return m_muted; }
    int GetVolumeLevel() const { return m_volumeLevel; }
    ButtonCtrl& GetLinkButton(int i) { return m_links[i]; }
    ButtonCtrl& GetPlayerButton(int id) { return m_player[id - kStop]; }
    CBitmapSlider& GetVolumeSlider() { return m_volume; }
    CSCGDIPlus* GetPictureWindow() const { return m_picture; }
    wxWindow* GetPreviewWindow() const { return m_preview; }
    CCameraGraphManager& GetSoundPlayer() { return m_sound; }
    // How often the preview has been drawn (it is drawn on the tick, never in full screen).
    int GetPreviewDraws() const { return m_previewDraws; }

private:
    CProjectXml* ProjectXml() const;
    bool FullScreen() const;
    void OnCommand(int id);
    void PlayOrPause();
    void SetLinkButton(ButtonCtrl& button, UINT type, const std::string& path,
                       const std::string& title);
    void ShowAlternate();
    void EnablePlayer(bool enable);
    void LayOutChildren();

    std::unique_ptr<TeachRecognition> m_ownRecognition;
    TeachRecognition* m_recognition = nullptr;
    wxWindow* m_preview = nullptr;
    CCameraGraphManager m_sound;
    std::string m_autoRunPath;
    std::string m_lastLabel;
    CSCGDIPlus* m_picture = nullptr;
    std::array<ButtonCtrl, kLinkButtons> m_links;
    int m_currentPage = -1;
    std::array<wxBitmap, 7> m_skin;
    std::array<ButtonCtrl, 7> m_player;
    wxBitmap m_title;
    CBitmapSlider m_volume;
    int m_muted = 0;
    int m_volumeLevel = 100;
    int m_pictureIndex = 0;
    std::string m_picturePath;
    int m_recognitionOn = 0;
    int m_previousEnabled = 0;
    int m_nextEnabled = 0;
    int m_previewDraws = 0;
    UINT m_pictureCursor = 0;
};
