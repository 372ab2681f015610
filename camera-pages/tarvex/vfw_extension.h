// The settings extension of the Video-for-Windows mapper: the Color, Camera and Feature pages
// wrapped in plain property sheet pages for the mapper's dialog, each with a small page site.
#pragma once

#include "tarvex_pages.h"

#include <platform/property_page.h>
#include <platform/ui/property_sheet_page.h>

#include <atomic>

namespace tarvex {

// The mapper's published extension interface.
using VfwDeviceIoProc = BOOL (*)(LPARAM context, DWORD flags, DWORD io_code, void* in,
                                 DWORD in_size, void* out, DWORD out_size, DWORD* returned,
                                 void* overlapped);
using VfwAddPageProc = BOOL (*)(ui::HPROPSHEETPAGE page, LPARAM context);

inline constexpr DWORD VFW_OEM_ADD_PAGE = 0x80000000;
inline constexpr DWORD VFW_HIDE_SETTINGS_PAGE = 0x00000001;
inline constexpr DWORD VFW_HIDE_CAMERACONTROL_PAGE = 0x00000004;
inline constexpr DWORD VFW_QUERY_DEV_CHANGED = 0x00000100;

// One added page: its first two words are what the control object is given as its channel.
struct VfwPageRecord {
    VfwDeviceIoProc device_io = nullptr;
    LPARAM host_context = 0;
    Page* page = nullptr;          // a reference held
    IKMControl* control = nullptr; // a reference held
    int attached = 0;
    PageKind kind = PageKind::Color;
};

// The site of a wrapped page: a change enables the sheet's Apply button. Counted from 0 and
// deleted when the count returns to 0.
class PageSiteAdapter final : public IPropertyPageSite {
public:
    explicit PageSiteAdapter(HWND page_window) : window_(page_window) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // PSM_CHANGED to the parent of the page window, with the page window.
    HRESULT OnStatusChange(DWORD flags) override;
    HRESULT GetLocaleID(LCID* locale) override;
    HRESULT GetPageContainer(IUnknown** unknown) override;
    HRESULT TranslateAccelerator(LPMSG msg) override;

private:
    ~PageSiteAdapter() = default;

    HWND window_;
    std::atomic<ULONG> refs_{0};
};

DWORD VfwExtension(VfwDeviceIoProc device_io, VfwAddPageProc add_page, LPARAM host_context);

// The record of a page kind's most recent wrapped page while it lives (Color, Camera, Feature).
VfwPageRecord* VfwRecordOf(PageKind kind);

} // namespace tarvex
