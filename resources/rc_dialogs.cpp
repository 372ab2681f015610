// Dialog layouts by number, in client pixels.

#include "rc_resources.h"

namespace rc {
namespace {

constexpr uint32_t kUnnamed = 0xFFFF; // a static nobody addresses

const QkRcControl kAbout[] = {
    {kUnnamed, QK_CTL_STATIC_FRAME, 20, 20, 48, 48, ""},
    {1029, QK_CTL_STATIC_TEXT, 84, 22, 260, 20, "QK318 Version 1.0"},
    {kUnnamed, QK_CTL_STATIC_TEXT, 84, 48, 260, 20, "Document camera software"},
    {1, QK_CTL_DEFPUSHBUTTON, 268, 150, 76, 26, "OK"},
};

const QkRcControl kImageEditor[] = {
    {11198, QK_CTL_STATIC_FRAME, 13, 13, 800, 600, ""},
    {11191, QK_CTL_OWNERDRAW_BUTTON, 847, 68, 35, 35, "Open"},
    {11192, QK_CTL_OWNERDRAW_BUTTON, 886, 68, 35, 35, "Save"},
    {11193, QK_CTL_OWNERDRAW_BUTTON, 925, 68, 35, 35, "Print"},
    {11194, QK_CTL_OWNERDRAW_BUTTON, 847, 114, 35, 35, "Crop"},
    {11195, QK_CTL_OWNERDRAW_BUTTON, 886, 114, 35, 35, "Copy"},
    {11196, QK_CTL_OWNERDRAW_BUTTON, 925, 114, 35, 35, "Invert"},
    {11200, QK_CTL_OWNERDRAW_BUTTON, 848, 191, 18, 14, "-"},
    {11190, QK_CTL_SLIDER, 869, 191, 72, 14, ""},
    {11201, QK_CTL_OWNERDRAW_BUTTON, 945, 191, 18, 14, "+"},
    {11185, QK_CTL_OWNERDRAW_BUTTON, 854, 233, 35, 24, "Rotate Left"},
    {11186, QK_CTL_OWNERDRAW_BUTTON, 893, 233, 35, 24, "Rotate Right"},
    {11187, QK_CTL_OWNERDRAW_BUTTON, 932, 233, 35, 24, "Rotate Half"},
    {11188, QK_CTL_OWNERDRAW_BUTTON, 854, 260, 35, 24, "Mirror"},
    {11189, QK_CTL_OWNERDRAW_BUTTON, 893, 260, 35, 24, "Flip"},
    {11176, QK_CTL_OWNERDRAW_BUTTON, 855, 312, 18, 14, "-"},
    {11182, QK_CTL_SLIDER, 876, 313, 55, 14, ""},
    {11177, QK_CTL_OWNERDRAW_BUTTON, 936, 312, 18, 14, "+"},
    {11178, QK_CTL_OWNERDRAW_BUTTON, 855, 351, 18, 14, "-"},
    {11183, QK_CTL_SLIDER, 876, 352, 55, 14, ""},
    {11179, QK_CTL_OWNERDRAW_BUTTON, 936, 351, 18, 14, "+"},
    {11180, QK_CTL_OWNERDRAW_BUTTON, 855, 387, 18, 14, "-"},
    {11184, QK_CTL_SLIDER, 876, 388, 55, 14, ""},
    {11181, QK_CTL_OWNERDRAW_BUTTON, 936, 387, 18, 14, "+"},
    {11197, QK_CTL_OWNERDRAW_BUTTON, 0, 0, 35, 24, "Text"},
    {11175, QK_CTL_OWNERDRAW_BUTTON, 862, 591, 80, 26, "Cancel"},
};

const QkRcControl kMovieRecording[] = {
    {1484, QK_CTL_STATIC_FRAME, 15, 15, 640, 480, ""},
    {1486, QK_CTL_RADIOBUTTON, 20, 503, 100, 22, "320 x 240"},
    {1487, QK_CTL_RADIOBUTTON, 130, 503, 100, 22, "640 x 480"},
    {1485, QK_CTL_STATIC_TEXT, 520, 505, 60, 18, "00:00"},
    {1, QK_CTL_OWNERDRAW_BUTTON, 250, 498, 60, 26, "Record"},
    {1488, QK_CTL_OWNERDRAW_BUTTON, 320, 498, 60, 26, "Stop"},
    {2, QK_CTL_OWNERDRAW_BUTTON, 590, 498, 60, 26, "Close"},
};

// The whiteboard's control panel: fold and close in the dragging strip, then the ten tools.
const QkRcControl kBoardPanel[] = {
    {1027, QK_CTL_OWNERDRAW_BUTTON, 3, 8, 18, 18, ""},
    {1028, QK_CTL_OWNERDRAW_BUTTON, 24, 8, 18, 18, ""},
    {1017, QK_CTL_OWNERDRAW_BUTTON, 5, 38, 35, 30, ""},
    {1018, QK_CTL_OWNERDRAW_BUTTON, 5, 70, 35, 30, ""},
    {1019, QK_CTL_OWNERDRAW_BUTTON, 5, 102, 35, 30, ""},
    {1020, QK_CTL_OWNERDRAW_BUTTON, 5, 134, 35, 30, ""},
    {1021, QK_CTL_OWNERDRAW_BUTTON, 5, 166, 35, 30, ""},
    {1022, QK_CTL_OWNERDRAW_BUTTON, 5, 198, 35, 30, ""},
    {1023, QK_CTL_OWNERDRAW_BUTTON, 5, 230, 35, 30, ""},
    {1024, QK_CTL_OWNERDRAW_BUTTON, 5, 262, 35, 30, ""},
    {1025, QK_CTL_OWNERDRAW_BUTTON, 5, 294, 35, 30, ""},
    {1026, QK_CTL_OWNERDRAW_BUTTON, 5, 326, 35, 30, ""},
};

const QkRcControl kNewContent[] = {
    {kUnnamed, QK_CTL_STATIC_TEXT, 20, 18, 100, 18, "Project name"},
    {11107, QK_CTL_EDIT, 20, 40, 420, 24, ""},
    {kUnnamed, QK_CTL_STATIC_TEXT, 20, 78, 100, 18, "Folder"},
    {11108, QK_CTL_EDIT, 20, 100, 320, 24, ""},
    {11109, QK_CTL_OWNERDRAW_BUTTON, 350, 100, 90, 24, ""},
    {1, QK_CTL_OWNERDRAW_BUTTON, 270, 146, 80, 26, ""},
    {2, QK_CTL_OWNERDRAW_BUTTON, 360, 146, 80, 26, ""},
};

const QkRcControl kPrint[] = {
    {1013, QK_CTL_STATIC_FRAME, 16, 16, 250, 350, ""},
    {kUnnamed, QK_CTL_STATIC_TEXT, 284, 18, 156, 18, "Printer"},
    {1012, QK_CTL_COMBOBOX, 284, 38, 156, 26, ""},
    {kUnnamed, QK_CTL_STATIC_TEXT, 284, 84, 156, 18, "Copies"},
    {11158, QK_CTL_EDIT, 284, 104, 60, 24, "1"},
    {1008, QK_CTL_SPIN, 346, 104, 18, 24, ""},
    {kUnnamed, QK_CTL_STATIC_TEXT, 284, 144, 156, 18, "Scale (%)"},
    {11159, QK_CTL_EDIT, 284, 164, 60, 24, "100"},
    {1010, QK_CTL_SPIN, 346, 164, 18, 24, ""},
    {1016, QK_CTL_CHECKBOX, 284, 210, 156, 20, "Monochrome"},
};

const QkRcControl kArchiveProgress[] = {
    {1001, QK_CTL_STATIC_TEXT, 16, 16, 328, 36, ""},
    {1000, QK_CTL_PROGRESS, 16, 60, 328, 20, ""},
};

// The recognition data brought up to date on a save: one page per step.
const QkRcControl kMatchProgress[] = {
    {1003, QK_CTL_PROGRESS, 12, 12, 276, 24, ""},
};

// The prompt says why a name is asked; the field below it takes the name.
const QkRcControl kMessageInput[] = {
    {1002, QK_CTL_STATIC_TEXT, 20, 16, 320, 18, ""},
    {1028, QK_CTL_EDIT, 20, 44, 320, 22, ""},
    {1, QK_CTL_OWNERDRAW_BUTTON, 170, 88, 80, 26, "OK"},
    {2, QK_CTL_OWNERDRAW_BUTTON, 260, 88, 80, 26, "Cancel"},
};

} // namespace

const QkRcDialog kDialogs[] = {
    {100, "About QK318", 360, 190, count(kAbout), kAbout},
    {101, "Edit Picture", 992, 626, count(kImageEditor), kImageEditor},
    {102, "Record Video", 669, 548, count(kMovieRecording), kMovieRecording},
    {103, "New Project", 460, 190, count(kNewContent), kNewContent},
    {104, "Print", 454, 407, count(kPrint), kPrint},
    {105, "", 45, 360, count(kBoardPanel), kBoardPanel},
    {106, "Whiteboard", 1024, 726, 0, nullptr},
    {107, "Input", 360, 128, count(kMessageInput), kMessageInput},
    {132, "QK318", 480, 300, 0, nullptr},
    {136, "Project archive", 360, 96, count(kArchiveProgress), kArchiveProgress},
    {138, "QK318", 300, 48, count(kMatchProgress), kMatchProgress},
};
const size_t kDialogCount = sizeof kDialogs / sizeof kDialogs[0];

} // namespace rc
