#include "camera/app_access.h"

namespace {
CVaranoDoc* g_doc = nullptr;
HWND g_view = nullptr;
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
