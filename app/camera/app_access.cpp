#include "camera/app_access.h"

namespace {
CVaranoDoc* g_doc = nullptr;
HWND g_view = nullptr;
HWND g_toolbar = nullptr;
} // namespace

CVaranoDoc* GetMainDoc() {
    return g_doc;
}

HWND GetMainViewWindow() {
    return g_view;
}

void SetMainDoc(CVaranoDoc* doc) {
    g_doc = doc;
}

void SetMainViewWindow(HWND view) {
    g_view = view;
}

HWND GetMainToolbarWindow() {
    return g_toolbar;
}

void SetMainToolbarWindow(HWND toolbar) {
    g_toolbar = toolbar;
}
