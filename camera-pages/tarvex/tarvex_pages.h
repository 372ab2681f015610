// The older module's five pages: Color, Camera, Feature, Face Tracking and Face Effect. Each
// holds its own IKMControl from the connect step, its translator and one command record that it
// reuses for every command; the titles are module-wide texts translated when a page is made.
#pragma once

#include <camera_pages/base_property_page.h>
#include <camera_pages/page_text_translator.h>

#include <platform/km_control.h>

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

// String 3 of the module: the model, which names the language file's folder.
inline constexpr const char* kModelString = "km518";

ComServerModule& Server();
HINSTANCE ModuleInstance();

class Page final : public BasePropertyPage {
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

protected:
    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    std::wstring PageTitle() override;

private:
    PageKind kind_;
    ComPtr<IKMControl> control_;
    PageTextTranslator translator_;
    KMControlCommand record_{};
};

// The module-wide texts and the most recently made effect pages (cleared when they go).
struct ModuleState {
    std::string title[5];
    std::string demo_text = "Demo";
    std::string stop_text = "Stop";
    uint32_t current_code = 0;
    Page* feature_page = nullptr;
    Page* face_tracking_page = nullptr;
    Page* face_effect_page = nullptr;
};
ModuleState& State();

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
