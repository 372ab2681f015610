// The newer module's three pages: Feature, Pan/Tilt and Face Effect. They share the process's
// PageSharedState and translate wide texts from the language file of the system's language.
#pragma once

#include "page_shared_state.h"

#include <camera_pages/base_property_page.h>
#include <camera_pages/effect_codes.h>
#include <camera_pages/page_text_translator.h>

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

class Page final : public BasePropertyPage {
public:
    explicit Page(PageKind kind);

    PageKind kind() const { return kind_; }
    PageTextTranslatorW& translator() { return translator_; }
    FeatureState feature;
    PanTiltState pan_tilt;
    FaceEffectState face_effect;

protected:
    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    // The title is translated with the page's section each time it is asked for.
    std::wstring PageTitle() override;

private:
    PageKind kind_;
    PageTextTranslatorW translator_;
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
