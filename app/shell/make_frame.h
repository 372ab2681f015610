// Make mode: the teacher captures pages from the camera, sees the selected page with its
// links, marks which linked sound plays by itself and removes links; the page bar below lists
// the project's pages.
#pragma once

#include "inner_frames.h"
#include "make_page_bar.h"

#include <shell/button_ctrl.h>

#include <wx/radiobut.h>

#include <array>

class CProjectXml;
class CSCGDIPlus;

class CVaranoInnerMake : public CVaranoInnerFrame, public MakePageOwner {
public:
    static constexpr int kCameraView = 10300;
    static constexpr int kAddButton = 11102;
    static constexpr int kPicture = 11103;
    static constexpr int kPageBar = 11104;
    static constexpr int kCaptureButton = 11110;
    static constexpr int kFirstLink = 11167;
    static constexpr int kFirstAutoPlay = 32825;
    static constexpr int kLinks = 8;
    static constexpr UINT_PTR kPreviewTimer = 1;

    bool Create(wxWindow* parent, int id) override;
    void Activate(int reset) override;
    void Deactivate() override;

    // MakePageOwner.
    void SelectPage(int page) override;
    void ShowNoPagePicture() override;
    void ReloadAlternates(int) override {}

    int GetSelectedPageIndex();
    void ShowPicture(const std::string& path);
    void ShowPageLinks(int page);
    void CapturePage();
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

private:
    CProjectXml* ProjectXml() const;
    void LayOutChildren();

    wxWindow* m_cameraView = nullptr;
    CMakeWorkToolBar* m_bar = nullptr;
    CSCGDIPlus* m_picture = nullptr;
    ButtonCtrl m_capture;
    int m_selectedPage = -1;
    std::array<ButtonCtrl, kLinks> m_links;
    std::array<wxRadioButton*, kLinks> m_autoPlay{};
    // The link slot each auto-play button stands beside.
    std::array<int, kLinks> m_autoPlaySlot{};
    std::string m_shownPicture;
};
