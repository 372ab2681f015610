#include "tarvpage_pages.h"

namespace tarvpage {

// {6F832301-87FC-11DA-AE94-00132045F8AC}
const CLSID CLSID_KMFeaturePage = {
    0x6F832301, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}};
// {6F832302-87FC-11DA-AE94-00132045F8AC}
const CLSID CLSID_KMPanTiltPage = {
    0x6F832302, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}};
// {6F832303-87FC-11DA-AE94-00132045F8AC}
const CLSID CLSID_KMFaceEffectPage = {
    0x6F832303, 0x87FC, 0x11DA, {0xAE, 0x94, 0x00, 0x13, 0x20, 0x45, 0xF8, 0xAC}};

namespace {

constexpr PageDescription kPages[] = {
    {PageKind::Feature, 102, L"KMFEATUREPROPERTY", L"Feature"},
    {PageKind::PanTilt, 103, L"KMPANTILTPROPERTY", L"Face Tracking"},
    {PageKind::FaceEffect, 104, L"KMFACEEFFECTPROPERTY", L"Face Effect"},
};

const ComClassTemplate kTemplates[] = {
    {L"KM Feature Property Page", &CLSID_KMFeaturePage, CreateFeaturePage, nullptr, nullptr},
    {L"KM Pant & Tilt Property Page", &CLSID_KMPanTiltPage, CreatePanTiltPage, nullptr, nullptr},
    {L"KM Face Effect Property Page", &CLSID_KMFaceEffectPage, CreateFaceEffectPage, nullptr,
     nullptr},
};

HINSTANCE g_instance = nullptr;

IUnknown* create(PageKind kind, IUnknown* outer, HRESULT* phr) {
    return static_cast<IPropertyPage*>(MakePage<Page>(
        outer, phr, [] {}, kind));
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

void KeepInstance(HINSTANCE instance) {
    g_instance = instance;
}

Page::Page(PageKind kind)
    : LayoutPropertyPage(Server(), DescriptionOf(kind).dialog_id, LayoutOf(kind)), kind_(kind) {
    translator_.set_file(TarvpageLanguageFile(kModelString));
    if (kind_ == PageKind::Feature)
        frame_editor_.Register();
}

Page::~Page() {
    // The dialog goes first: its handlers reach into this page.
    Deactivate();
    OnDisconnect();
}

HRESULT Page::OnConnect(IUnknown* object) {
    // A page connects once; a second set of objects replaces the first.
    if (connected_)
        SharedState().disconnect();
    const HRESULT hr = SharedState().connect(object);
    connected_ = SUCCEEDED(hr);
    return hr;
}

HRESULT Page::OnDisconnect() {
    if (!connected_)
        return S_OK;
    connected_ = false;
    return SharedState().disconnect();
}

std::wstring Page::PageTitle() {
    const PageDescription& d = DescriptionOf(kind_);
    return translator_.translate_text(d.title, d.section);
}

IUnknown* CreateFeaturePage(IUnknown* outer, HRESULT* phr) {
    return create(PageKind::Feature, outer, phr);
}
IUnknown* CreatePanTiltPage(IUnknown* outer, HRESULT* phr) {
    return create(PageKind::PanTilt, outer, phr);
}
IUnknown* CreateFaceEffectPage(IUnknown* outer, HRESULT* phr) {
    return create(PageKind::FaceEffect, outer, phr);
}

} // namespace tarvpage
