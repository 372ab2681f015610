// Numbers of the launcher's resources, windows and commands.
#pragma once

#include <platform/ui/win_ui.h>

namespace launcher {

constexpr UINT IDD_LAUNCHER_DIALOG = 102;
constexpr UINT IDR_MAINFRAME = 128; // the window icon
constexpr UINT IDB_BACKGROUND = 129;
constexpr UINT IDB_BUTTON_NORMAL = 130;
constexpr UINT IDB_BUTTON_PRESSED = 131; // also the disabled face
constexpr UINT IDB_BUTTON_HOVER = 132;

constexpr UINT IDS_INSTALL = 133;
constexpr UINT IDS_SAMPLES = 134;
constexpr UINT IDS_MANUAL = 135;
constexpr UINT IDS_PDF_READER = 136;
constexpr UINT IDS_EXIT = 137;
constexpr UINT IDS_SAMPLES_TIP = 138;
constexpr UINT IDS_MANUAL_TIP = 139;
constexpr UINT IDS_INSTALL_FIRST = 140;
constexpr UINT IDS_SAMPLES_CANCELED = 141;
constexpr UINT IDS_SAMPLES_CREATED = 142;
constexpr UINT IDS_GET_READER_FIRST = 143;

constexpr UINT IDC_INSTALL = 1001;
constexpr UINT IDC_MANUAL = 1003;
constexpr UINT IDC_EXIT = 1004;
constexpr UINT IDC_SAMPLES = 1006;
constexpr UINT IDC_PDF_READER = 1007;
constexpr UINT IDC_BUTTON_LABEL = 1008;

// The application framework's exit command, posted to the main window.
constexpr UINT ID_APP_EXIT = 57665;

constexpr COLORREF kFaceKey = RGB(255, 0, 0);

} // namespace launcher
