#include "tarvex_pages.h"

#include <camera_pages/km_command.h>

#include <platform/profile.h>

namespace tarvex {

// {69B83261-5AC2-11D8-ADAF-00065B37CF9A}
const CLSID CLSID_ColorPropertyPage = {
    0x69B83261, 0x5AC2, 0x11D8, {0xAD, 0xAF, 0x00, 0x06, 0x5B, 0x37, 0xCF, 0x9A}};
// {69B83262-5AC2-11D8-ADAF-00065B37CF9A}
const CLSID CLSID_CameraPropertyPage = {
    0x69B83262, 0x5AC2, 0x11D8, {0xAD, 0xAF, 0x00, 0x06, 0x5B, 0x37, 0xCF, 0x9A}};
// {6F718050-87FC-11DA-AE94-00132045F8AC}
const CLSID CLSID_FeaturePropertyPage = {
    0x6F718050, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}};
// {6F718053-87FC-11DA-AE94-00132045F8AC}
const CLSID CLSID_PanTiltPropertyPage = {
    0x6F718053, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}};
// {6F718054-87FC-11DA-AE94-00132045F8AC}
const CLSID CLSID_FaceEffectPropertyPage = {
    0x6F718054, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}};

namespace {

constexpr PageDescription kPages[] = {
    {PageKind::Color, 107, "KMCOLORPROPERTY", "Color"},
    {PageKind::Camera, 108, "KMCAMERAPROPERTY", "Camera"},
    {PageKind::Feature, 114, "KMFEATUREPROPERTY", "Feature"},
    {PageKind::FaceTracking, 116, "KMPANTILTPROPERTY", "Face Tracking"},
    {PageKind::FaceEffect, 117, "KMFaceEffectPROPERTY", "Face Effect"},
};

const ComClassTemplate kTemplates[] = {
    {L"KM704 Color Property Page", &CLSID_ColorPropertyPage, CreateColorPage, nullptr, nullptr},
    {L"KM704 Custom Property Page", &CLSID_CameraPropertyPage, CreateCameraPage, nullptr, nullptr},
    {L"KM704 Feature Property Page", &CLSID_FeaturePropertyPage, CreateFeaturePage, nullptr,
     nullptr},
    {L"KM Pan Tilt and Zoom Property Page", &CLSID_PanTiltPropertyPage, CreateFaceTrackingPage,
     nullptr, nullptr},
    {L"KM Face Effect Property Page", &CLSID_FaceEffectPropertyPage, CreateFaceEffectPage, nullptr,
     nullptr},
};

HINSTANCE g_instance = nullptr;

// Linux loads the module without the framework's start-up: keep the handle when it is loaded.
__attribute__((constructor)) void keep_instance() {
    g_instance = ModuleInstanceOf(reinterpret_cast<const void*>(&keep_instance));
}

// The module-wide place of the most recent page of an effect kind; null for the settings pages.
Page** slot_of(PageKind kind) {
    ModuleState& s = State();
    switch (kind) {
    case PageKind::Feature:
        return &s.feature_page;
    case PageKind::FaceTracking:
        return &s.face_tracking_page;
    case PageKind::FaceEffect:
        return &s.face_effect_page;
    default:
        return nullptr;
    }
}

// The title is translated with the page's own section whenever such a page is made.
void translate_module_texts(PageKind kind) {
    const PageDescription& d = DescriptionOf(kind);
    PageTextTranslator translator;
    translator.set_file(TarvexLanguageFile(kModelString));
    State().title[int(kind)] = translator.translate_text(d.title, TarvexSection(d.page_word));
    if (kind == PageKind::Feature) {
        State().demo_text = translator.translate_text("Demo", TarvexSection(d.page_word));
        State().stop_text = translator.translate_text("Stop", TarvexSection(d.page_word));
    }
}

IUnknown* create(PageKind kind, IUnknown* outer, HRESULT* phr) {
    Page* page = MakePage<Page>(
        outer, phr, [kind] { translate_module_texts(kind); }, kind);
    if (!page)
        return nullptr;
    if (Page** slot = slot_of(kind))
        *slot = page;
    return static_cast<IPropertyPage*>(page);
}

} // namespace

const PageDescription& DescriptionOf(PageKind kind) {
    return kPages[int(kind)];
}

ComServerModule& Server() {
    static ComServerModule module(kTemplates, int(std::size(kTemplates)));
    return module;
}

HINSTANCE ModuleInstance() {
    return g_instance;
}

ModuleState& State() {
    static ModuleState state;
    return state;
}

Page::Page(PageKind kind)
    : LayoutPropertyPage(Server(), DescriptionOf(kind).dialog_id, LayoutOf(kind)), kind_(kind) {
    translator_.set_file(TarvexLanguageFile(kModelString));
    if (kind_ == PageKind::Feature)
        frame_editor_.Register();
}

Page::~Page() {
    // The dialog goes first: its handlers reach into this page.
    Deactivate();
    if (Page** slot = slot_of(kind_); slot && *slot == this)
        *slot = nullptr;
}

bool Page::send() {
    if (!control_)
        return false;
    control_->SendCommand(sizeof record_, &record_);
    return true;
}

int32_t Page::get(uint32_t property, int32_t param) {
    PrepareKMCommand(record_, kKMControlGet, property, 0, param);
    return send() ? record_.Value : 0;
}

int32_t Page::set(uint32_t property, int32_t value, int32_t param) {
    PrepareKMCommand(record_, kKMControlSet, property, value, param);
    send();
    return record_.Status;
}

std::string Page::section() const {
    return TarvexSection(DescriptionOf(kind_).page_word);
}

HRESULT Page::OnConnect(IUnknown* object) {
    if (!object)
        return E_POINTER;
    // Without the camera's control interface the page is not shown.
    ComPtr<IKMControl> control;
    if (FAILED(object->QueryInterface(IID_IKMControl, control.put_void())) || !control)
        return E_NOINTERFACE;
    control_ = control;
    return S_OK;
}

HRESULT Page::OnDisconnect() {
    if (!control_)
        return E_UNEXPECTED;
    control_.reset();
    return S_OK;
}

std::wstring Page::PageTitle() {
    const std::string& title = State().title[int(kind_)];
    return profile::FromUtf8(title.empty() ? DescriptionOf(kind_).title : title);
}

IUnknown* CreateColorPage(IUnknown* outer, HRESULT* phr) {
    return create(PageKind::Color, outer, phr);
}
IUnknown* CreateCameraPage(IUnknown* outer, HRESULT* phr) {
    return create(PageKind::Camera, outer, phr);
}
IUnknown* CreateFeaturePage(IUnknown* outer, HRESULT* phr) {
    return create(PageKind::Feature, outer, phr);
}
IUnknown* CreateFaceTrackingPage(IUnknown* outer, HRESULT* phr) {
    return create(PageKind::FaceTracking, outer, phr);
}
IUnknown* CreateFaceEffectPage(IUnknown* outer, HRESULT* phr) {
    return create(PageKind::FaceEffect, outer, phr);
}

} // namespace tarvex
