// The resource library's one entry point: the table of everything it holds.

#include "rc_resources.h"

#include <cstdint>
#include <vector>

// The generator's blob of packed bitmaps (rc_blob.cpp).
extern "C" const uint8_t qk_rc_blob[] __attribute__((visibility("hidden")));

namespace {

struct IndexEntry {
    uint32_t id, size, offset;
    int32_t hot_x, hot_y;
    uint32_t key;
    int cursor;
};

const IndexEntry kIndex[] = {
#include "bitmap_index.inc"
};

struct Table {
    std::vector<QkRcBitmap> bitmaps, cursors;
    QkRcLibrary library{};

    Table() {
        for (const IndexEntry& e : kIndex) {
            QkRcBitmap b{e.id, e.size, qk_rc_blob + e.offset, e.hot_x, e.hot_y, e.key};
            (e.cursor ? cursors : bitmaps).push_back(b);
        }
        library.version = QK_RC_FORMAT_VERSION;
        library.string_count = uint32_t(rc::kStringCount);
        library.strings = rc::kStrings;
        library.bitmap_count = uint32_t(bitmaps.size());
        library.bitmaps = bitmaps.data();
        library.cursor_count = uint32_t(cursors.size());
        library.cursors = cursors.data();
        library.menu_count = uint32_t(rc::kMenuCount);
        library.menus = rc::kMenus;
        library.dialog_count = uint32_t(rc::kDialogCount);
        library.dialogs = rc::kDialogs;
    }
};

} // namespace

extern "C" QK318_RCDLL_API const QkRcLibrary* QK318_RcDll_Resources(void) {
    static const Table table;
    return &table.library;
}
