// Make mode: the teacher captures pages from the camera, sees the selected page with its
// links, marks which linked sound plays by itself and removes links; the page bar below lists
// the project's pages.
#pragma once

#include "inner_frames.h"
#include "make_page_bar.h"

#include <project/alternate_strip.h>
#include <shell/button_ctrl.h>

#include <wx/radiobut.h>

#include <array>
#include <memory>
#include <string>

class CProjectXml;
class CSCGDIPlus;
class wxMenu;

class CVaranoInnerMake : public CVaranoInnerFrame, public MakePageOwner, public AlternateStripHost {
public:
    static constexpr int kCameraView = 10300;
    static constexpr int kAddButton = 11102;
    static constexpr int kPicture = 11103;
    static constexpr int kPageBar = 11104;
    static constexpr int kCaptureButton = 11110;
    static constexpr int kLinkFilesButton = 11117;
    static constexpr int kAlternates = 11222;
    static constexpr UINT kLinkMenu = 243;
    static constexpr UINT kRemoveLinkCommand = 32812;
    static constexpr UINT kNoAutoPlayCommand = 32821;
    static constexpr size_t kMaxImport = 50;
    // Where the developers kept the frame's background picture, beside their build.
    static constexpr const char* kDevelopmentBackground =
        "..\\Varano\\res\\icons\\Make\\Make_Background.bmp";
    static constexpr int kFirstLink = 11167;
    static constexpr int kFirstAutoPlay = 32825;
    static constexpr int kLinks = 8;
    static constexpr UINT_PTR kPreviewTimer = 1;

    bool Create(wxWindow* parent, int id) override;
    void Activate(int reset) override;
    void Deactivate() override;
    BOOL LoadBackgroundBitmap(UINT id) override;
    // The frame's own picture file (the path given is not its); 0 when it does not load, and
    // the background stays as it was.
    BOOL LoadBackgroundFile(std::string path) override;
    void DrawBackground(wxDC& dc, const wxRect& rect) override;
    // Capture and Add Pictures, the page list, the alternate pictures' Add, then Link Files and
    // each link's auto-play choice and button.
    std::vector<wxWindow*> TabStops() override;

    // MakePageOwner.
    void SelectPage(int page) override;
    void ShowNoPagePicture() override;
    void ReloadAlternates(int page) override;

    // AlternateStripHost.
    int GetSelectedPageIndex() override;
    void ShowPicture(const std::string& path) override;

    void ShowPageLinks(int page);
    void CapturePage();
    // Pictures picked in the file dialog become new pages.
    void ImportPictures();
    // The link dialog for the selected page.
    void LinkFiles();
    // The button commands and the link menu's; false for commands of others.
    bool OnCommand(UINT id);
    // The menu of link button i, which remembers the link it shows; null when the button
    // shows no link of the selected page.
    std::unique_ptr<wxMenu> CreateLinkMenu(int button);
    // The camera's current frame drawn upright into the small camera window.
    void DrawPreview();
    // Removes link k of the selected page; the links after it move up one.
    void RemoveLink(int k);
    // The auto-play choice of link slot i: it plays by itself, the page's other links do not.
    void SetAutoPlay(int i);

    // The page list taken over from the project anew, and no page shown.
    void ReloadPages();
    CMakeWorkToolBar* GetPageBar() const { return m_bar; }
    ButtonCtrl& GetLinkButton(int i) { return m_links[i]; }
    wxRadioButton* GetAutoPlayButton(int i) const { return m_autoPlay[i]; }
    const std::string& GetShownPicture() const { return m_shownPicture; }
    wxWindow* GetCameraView() const { return m_cameraView; }
    CImageIconViewMgrWnd* GetAlternates() const { return m_alternates; }
    int GetMenuLink() const { return m_menuLink; }
    int GetPreviewDraws() const { return m_previewDraws; }

private:
    static constexpr UINT kFirstSkin = 161;
    static constexpr UINT kLastSkin = 187;

    CProjectXml* ProjectXml() const;
    void LayOutChildren();
    // The keys to what stands before link button i and shows: a link button, else the page list.
    void FocusBeforeLink(int i);
    void LoadSkinBitmaps();

    std::array<wxBitmap, kLastSkin - kFirstSkin + 1> m_skin;
    wxWindow* m_cameraView = nullptr;
    CMakeWorkToolBar* m_bar = nullptr;
    CSCGDIPlus* m_picture = nullptr;
    ButtonCtrl m_add;
    ButtonCtrl m_capture;
    ButtonCtrl m_linkFiles;
    CImageIconViewMgrWnd* m_alternates = nullptr;
    int m_selectedPage = -1;
    std::array<ButtonCtrl, kLinks> m_links;
    int m_menuLink = -1;
    // The link button whose menu is open, when it had the keys: hidden by Remove Link, it passes
    // them on to a button or list that shows.
    int m_menuKeysButton = -1;
    std::array<wxRadioButton*, kLinks> m_autoPlay{};
    wxRadioButton* m_noAutoPlay = nullptr;
    // The link slot that each link button (and the auto-play button beside it) shows: links
    // are packed onto the buttons, so button i may show a later slot.
    std::array<int, kLinks> m_linkSlot{};
    std::string m_shownPicture;
    int m_previewDraws = 0;
};
