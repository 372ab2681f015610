// The newer module's three pages: Feature, Pan/Tilt and Face Effect. They share the process's
// PageSharedState and translate wide texts from the language file of the system's language.
#pragma once

#include "page_shared_state.h"

#include <camera_pages/effect_codes.h>
#include <camera_pages/effect_page_controls.h>
#include <camera_pages/layout_property_page.h>
#include <camera_pages/page_text_translator.h>

#include <wx/bitmap.h>

#include <string>

namespace tarvpage {

enum class PageKind { Feature, PanTilt, FaceEffect };

struct PageDescription {
    PageKind kind;
    int dialog_id;
    const wchar_t* section;
    const wchar_t* title; // English, string 307 to 309 of the module
};

const PageDescription& DescriptionOf(PageKind kind);
// The dialog of each page as the module holds it.
const PageLayout& LayoutOf(PageKind kind);
// Icons 104 to 110 of the module: the arrows, the centre, plus and minus of the step buttons;
// a null bitmap for any other number.
wxBitmap ModuleIcon(int id);

// Sent by the demonstration's last tick to end it.
inline constexpr UINT WM_KM_DEMO_DONE = WM_USER + 1;
inline constexpr UINT_PTR kDemoTimer = 1;
inline constexpr UINT kDemoPeriodMs = 1500;

// The demonstration's buttons in the order it presses them.
inline constexpr int kDemoSequence[] = {1013, 1004, 1006, 1009, 1008, 1007, 1012, 1003, 1011,
                                        1015, 1018, 1021, 1020, 1017, 1022, 1016, 1019, 1023};
// Where the next run starts; a run stopped early resumes there.
int DemoPosition();

// The control ids of a page and the codes of their buttons.
std::span<const CodeButton> SpecialEffectButtons(); // 1003 to 1013, special layer
std::span<const CodeButton> FrameButtons();         // 1015 to 1023, main layer
std::span<const CodeButton> FaceEffectButtons();    // 1050 to 1059, main layer

// The folder of the frame files and the frame editor: EffectResources in the Windows folder.
std::wstring EffectResourcesFolder();

// String 310 of the module: the model, which names the language file and its folder.
inline constexpr const wchar_t* kModelString = L"KM518";

ComServerModule& Server();
HINSTANCE ModuleInstance();

// What each page remembers, with its defaults.
struct FeatureState {
    bool frame_enabled = false;
    KMEffectCode frame_code = 101;
    bool special_enabled = false;
    KMEffectCode special_code = 3;
    bool demo_running = false;
    bool user_frame_file = false;
    // The four values in force when the demonstration started.
    bool saved_frame_enabled = false;
    KMEffectCode saved_frame_code = 101;
    bool saved_special_enabled = false;
    KMEffectCode saved_special_code = 3;
};

struct PanTiltState {
    KMEffectCode code = kFaceNormal;
    AutoZoomSettings zoom;
    int32_t zoom_level = 0;
    // One "accepted" flag per step button: Up, Down, Left, Right, Center, +, -.
    bool accepted[7] = {false, false, false, false, false, true, false};
};

struct FaceEffectState {
    KMEffectCode face_code = kFaceNormal;
    bool enabled = false;
};

class Page final : public LayoutPropertyPage {
public:
    explicit Page(PageKind kind);

    PageKind kind() const { return kind_; }
    PageTextTranslatorW& translator() { return translator_; }
    FeatureState feature;
    PanTiltState pan_tilt;
    FaceEffectState face_effect;

    // Shows the shared state in the page's controls; sends nothing but reads.
    void Refresh();

protected:
    // A page released while still connected counts as disconnected.
    ~Page() override;
    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    // The title is translated with the page's section each time it is asked for.
    std::wstring PageTitle() override;
    void OnActivate() override;
    void OnDeactivate() override;
    void OnCommand(int id) override;
    void OnSpin(int id, int step) override;

private:
    void RefreshFeature();
    void RefreshPanTilt();
    void RefreshFaceEffect();
    void FeatureCommand(int id);
    void PanTiltCommand(int id);
    void FaceEffectCommand(int id);
    void ActivateFeature();
    void StartDemo();
    void StopDemo();
    // The settings in force before the run, back in the page and on the camera.
    void RestoreAfterDemo();
    void DemoTick();
    void LoadFrame();
    void FrameChosen();
    void SendComposedCode();

    PageKind kind_;
    PageTextTranslatorW translator_;
    bool connected_ = false;
    FrameEditorAnswers frame_editor_;
};

IUnknown* CreateFeaturePage(IUnknown* outer, HRESULT* phr);
IUnknown* CreatePanTiltPage(IUnknown* outer, HRESULT* phr);
IUnknown* CreateFaceEffectPage(IUnknown* outer, HRESULT* phr);

extern const CLSID CLSID_KMFeaturePage;
extern const CLSID CLSID_KMPanTiltPage;
extern const CLSID CLSID_KMFaceEffectPage;

// The handle DllMain kept.
void KeepInstance(HINSTANCE instance);

} // namespace tarvpage
