/* What the program's resource library hands over: one table reached through the exported
 * function QK318_RcDll_Resources. The library is plain data; the program checks every size
 * before it reads a bitmap. */
#pragma once

#include <stdint.h>

#define QK_RC_FORMAT_VERSION 1u
#define QK_RC_ENTRY_POINT "QK318_RcDll_Resources"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QkRcString {
    uint32_t id;
    const char* text; /* UTF-8 */
} QkRcString;

/* A packed 24-bit device-independent bitmap: the 40-byte header, then the rows bottom-up, each
 * padded to 4 bytes. Cursors are bitmaps with a hot spot; their pixels of the key colour
 * (0x00BBGGRR) are transparent. */
typedef struct QkRcBitmap {
    uint32_t id;
    uint32_t size;
    const uint8_t* dib;
    int32_t hot_x, hot_y; /* cursors only */
    uint32_t key;         /* cursors only */
} QkRcBitmap;

enum {
    QK_MF_GRAYED = 0x0001,
    QK_MF_CHECKED = 0x0008,
    QK_MF_POPUP = 0x0010,
    QK_MF_END = 0x0080, /* last item of its level */
    QK_MF_SEPARATOR = 0x0800
};

typedef struct QkRcMenuItem {
    uint32_t flags;
    uint32_t id;      /* command id; 0 for pop-ups and separators */
    const char* text; /* "&" marks the mnemonic; "\t" is followed by the accelerator's name */
} QkRcMenuItem;

enum { QK_FVIRTKEY = 0x01, QK_FSHIFT = 0x04, QK_FCONTROL = 0x08, QK_FALT = 0x10 };

typedef struct QkRcAccel {
    uint32_t flags;
    uint32_t key; /* virtual key code */
    uint32_t command;
} QkRcAccel;

typedef struct QkRcMenu {
    uint32_t id;
    uint32_t item_count;
    const QkRcMenuItem* items; /* depth-first, pop-ups followed by their items */
    uint32_t accel_count;
    const QkRcAccel* accels; /* the accelerator table of the same number */
} QkRcMenu;

enum QkRcControlKind {
    QK_CTL_PUSHBUTTON = 1,
    QK_CTL_DEFPUSHBUTTON,
    QK_CTL_OWNERDRAW_BUTTON, /* a skinned button */
    QK_CTL_RADIOBUTTON,
    QK_CTL_CHECKBOX,
    QK_CTL_STATIC_TEXT,
    QK_CTL_STATIC_FRAME, /* a picture or preview area */
    QK_CTL_EDIT,
    QK_CTL_GROUPBOX,
    QK_CTL_SLIDER,
    QK_CTL_COMBOBOX, /* a drop-down list */
    QK_CTL_SPIN,     /* up and down arrows beside an edit */
    QK_CTL_PROGRESS
};

typedef struct QkRcControl {
    uint32_t id;
    uint32_t kind;
    int32_t x, y, width, height; /* client pixels */
    const char* text;
} QkRcControl;

typedef struct QkRcDialog {
    uint32_t id;
    const char* title;
    int32_t width, height; /* client pixels */
    uint32_t control_count;
    const QkRcControl* controls;
} QkRcDialog;

typedef struct QkRcLibrary {
    uint32_t version; /* QK_RC_FORMAT_VERSION */
    uint32_t string_count;
    const QkRcString* strings;
    uint32_t bitmap_count;
    const QkRcBitmap* bitmaps;
    uint32_t cursor_count;
    const QkRcBitmap* cursors;
    uint32_t menu_count;
    const QkRcMenu* menus;
    uint32_t dialog_count;
    const QkRcDialog* dialogs;
} QkRcLibrary;

/* NOLINTNEXTLINE(modernize-redundant-void-arg): the header is also read as C */
typedef const QkRcLibrary* (*QkRcEntryPoint)(void);

#ifdef __cplusplus
}
#endif
