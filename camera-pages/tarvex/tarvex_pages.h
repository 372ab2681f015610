// The older module's five pages: Color, Camera, Feature, Face Tracking and Face Effect. Each
// holds its own IKMControl from the connect step, its translator and one command record that it
// reuses for every command; the titles are module-wide texts translated when a page is made.
#pragma once

#include <camera_pages/effect_codes.h>
#include <camera_pages/effect_page_controls.h>
#include <camera_pages/layout_property_page.h>
#include <camera_pages/page_text_translator.h>
#include <camera_pages/rgf_settings.h>

#include <platform/km_control.h>

#include <span>
#include <string>

namespace tarvex {

enum class PageKind { Color, Camera, Feature, FaceTracking, FaceEffect };

struct PageDescription {
    PageKind kind;
    int dialog_id;
    const char* page_word; // the language file's section is "<page word>_<language id>"
    const char* title;     // English
};

const PageDescription& DescriptionOf(PageKind kind);
// The page's dialog as the module holds it.
const PageLayout& LayoutOf(PageKind kind);
// The System Info dialog's layout.
const PageLayout& SystemInfoLayout();
inline constexpr int kSystemInfoDialog = 113;
// Makes the controls of one of the module's dialogs (107, 108, 113, 114, 116, 117) inside a
// window another sheet made; false for any other number.
bool BuildDialogTemplate(int dialog_id, wxWindow* dialog);

// Sent to every page window of the sheet so that it reads its state again.
inline constexpr UINT WM_KM_REFRESH = WM_USER + 108;
// The frame widths the pages know.
bool KnownFrameWidth(int32_t width);

std::span<const CodeButton> FeatureCodeButtons();    // the Feature page, in its list's order
std::span<const CodeButton> FaceEffectCodeButtons(); // the Face Effect page

// The demonstration's effects in the order it shows them.
inline constexpr KMEffectCode kDemoSequence[] = {0,   115, 124, 117, 118, 119, 120, 121,
                                                 122, 123, 101, 105, 106, 107, 108, 109};
inline constexpr UINT_PTR kDemoTimer = 1;
inline constexpr UINT kDemoPeriodMs = 1500;

// The folder of the frame files and the frame editor: EffectResources in the Windows folder.
std::string EffectResourcesFolder();

// The answer of the device check: 1 when the first device of that service has upper filters,
// 0 when it has none, -1 when there is no such device or its key cannot be opened. Devices are
// listed under "SYSTEM\CurrentControlSet\Enum\<bus>\<device>\<instance>" of the machine's
// registry with the values "Service" and "UpperFilters".
int DeviceFilterCheck(const std::string& service, bool windows9x);

// String 3 of the module: the model, which names the language file's folder.
inline constexpr const char* kModelString = "km518";

ComServerModule& Server();
HINSTANCE ModuleInstance();

// What the Color page shows and last sent.
struct ColorValues {
    int32_t brightness = 1, contrast = 1, hue = 0, saturation = 0, sharpness = 1, gamma = 16;
};

struct CameraValues {
    bool auto_exposure = true;
    bool auto_balance = true;
    int32_t balance[3] = {40, 40, 40}; // cyan-red, magenta-green, yellow-blue
    int32_t exposure = 100;
    int32_t light_frequency = 0;
    int32_t usb_bandwidth = 0;
    int32_t status_lamp = 0;
    bool mirror_horizontal = false, mirror_vertical = false;
    int32_t focus_auto = 0;
};

struct FeatureValues {
    bool demo_idle = true;
    bool zoom_on = false;
    int32_t zoom_level = 0;
    bool user_frame_file = false;
    // The main effect when the demonstration was started.
    KMEffectCode code_at_demo = 0;
};

struct FaceTrackingValues {
    KMEffectCode code = kFaceNormal;
    int32_t mode = 0; // 0 normal, 1 manual zoom, 2 automatic zoom
    AutoZoomSettings zoom;
    int32_t zoom_level = 0;
    bool zoom_in_accepted = true;
    bool zoom_out_accepted = false;
    bool wide_screen = false;
    bool video_mute = false;
};

class Page final : public LayoutPropertyPage {
public:
    explicit Page(PageKind kind);
    ~Page() override;

    PageKind kind() const { return kind_; }
    bool connected() const { return bool(control_); }
    PageTextTranslator& translator() { return translator_; }
    // The record every command of this page goes through; Status is cleared by the caller
    // where it tests the answer.
    KMControlCommand& record() { return record_; }
    // Sends the record through the page's control; false when the page has none.
    bool send();
    // A get of the property; the value read (0 without a control).
    int32_t get(uint32_t property, int32_t param = 0);
    // A set with Status cleared first; the Status answered.
    int32_t set(uint32_t property, int32_t value, int32_t param = 0);

    ColorValues color;
    CameraValues camera;
    RgfSettingsRecord file_record; // reserved words as the last loaded file had them
    FeatureValues feature;
    KMEffectCode face_code = kFaceNormal;
    FaceTrackingValues tracking;

    // Shows what the camera holds now.
    void Refresh();

protected:
    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    std::wstring PageTitle() override;
    bool CanAttach() const override { return bool(control_); }
    void OnActivate() override;
    void OnDeactivate() override;
    void OnCommand(int id) override;
    void OnSpin(int id, int step) override;
    void OnSlider(int id, SliderMove move, int position) override;
    void OnFieldChanged(int id) override;

private:
    std::string section() const;
    void Translate();
    // WM_KM_REFRESH to every child of every child of the sheet (the page windows), this page's
    // own included or not.
    void RefreshSheet(bool including_this = true);

    // The Color and Camera pages.
    void ActivateColor();
    void FilterTabs();
    void RefreshColor();
    void ActivateCamera();
    void RefreshCamera();
    void SettingsCommand(int id);
    void CameraCommand(int id);
    void RestoreDefaults();
    void LoadSettings();
    void SaveSettings();
    void ShowColorNumber(int slider, int32_t value);

    // The older effect pages.
    void ActivateFeature();
    void FeatureCommand(int id);
    void ShowZoomLevel();
    void ToggleDemo();
    void DemoTick();
    void LoadFrame();
    void FrameChosen();
    void ActivateFaceEffect();
    void RefreshFaceEffect();
    void FaceEffectCommand(int id);
    void ActivateFaceTracking();
    void RefreshFaceTracking();
    void FaceTrackingCommand(int id);
    void SendTrackingCode(KMEffectCode code);

    PageKind kind_;
    ComPtr<IKMControl> control_;
    PageTextTranslator translator_;
    KMControlCommand record_{};
    FrameEditorAnswers frame_editor_;
};

// The module-wide texts and the most recently made effect pages (cleared when they go).
struct ModuleState {
    std::string title[5];
    std::string demo_text = "Demo";
    std::string stop_text = "Stop";
    uint32_t current_code = 0;
    int demo_step = 0;
    Page* feature_page = nullptr;
    Page* face_tracking_page = nullptr;
    Page* face_effect_page = nullptr;
};
ModuleState& State();

// The System Info dialog over `parent`, run modally.
void ShowSystemInfo(wxWindow* parent);

// The creation functions of the class table: each translates its page's title first.
IUnknown* CreateColorPage(IUnknown* outer, HRESULT* phr);
IUnknown* CreateCameraPage(IUnknown* outer, HRESULT* phr);
IUnknown* CreateFeaturePage(IUnknown* outer, HRESULT* phr);
IUnknown* CreateFaceTrackingPage(IUnknown* outer, HRESULT* phr);
IUnknown* CreateFaceEffectPage(IUnknown* outer, HRESULT* phr);

extern const CLSID CLSID_ColorPropertyPage;
extern const CLSID CLSID_CameraPropertyPage;
extern const CLSID CLSID_FeaturePropertyPage;
extern const CLSID CLSID_PanTiltPropertyPage;
extern const CLSID CLSID_FaceEffectPropertyPage;

} // namespace tarvex
