#include <platform/ui/wx_dib.h>
#include <platform/ui/wx_resources.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace ui {
namespace {

constexpr int kFirstStandIn = 0x7000;
constexpr int kLastStandIn = 0x7FFE;

struct StandIns {
    std::mutex mutex;
    std::map<UINT, int> by_command;
    std::vector<UINT> commands; // by id - kFirstStandIn
};

StandIns& stand_ins() {
    static StandIns* s = new StandIns;
    return *s;
}

wxString label_of(const QkRcMenuItem& item) {
    return wxString::FromUTF8(item.text ? item.text : "");
}

// Reads the items of one level, starting at `index`, into `menu`; returns the index after them.
uint32_t fill_menu(wxMenu* menu, const QkRcMenu& source, uint32_t index) {
    while (index < source.item_count) {
        const QkRcMenuItem& item = source.items[index++];
        if (item.flags & QK_MF_POPUP) {
            auto* sub = new wxMenu;
            index = fill_menu(sub, source, index);
            menu->AppendSubMenu(sub, label_of(item));
        } else if (item.flags & QK_MF_SEPARATOR) {
            menu->AppendSeparator();
        } else {
            wxMenuItem* added = menu->Append(ToolkitCommandId(item.id), label_of(item));
            if (item.flags & QK_MF_GRAYED)
                added->Enable(false);
        }
        if (item.flags & QK_MF_END)
            break;
    }
    return index;
}

int key_code(uint32_t vk) {
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return int(vk);
    if (vk >= 0x70 && vk <= 0x87)
        return WXK_F1 + int(vk - 0x70);
    switch (vk) {
    case 0x08:
        return WXK_BACK;
    case 0x09:
        return WXK_TAB;
    case 0x0D:
        return WXK_RETURN;
    case 0x1B:
        return WXK_ESCAPE;
    case 0x20:
        return WXK_SPACE;
    case 0x21:
        return WXK_PAGEUP;
    case 0x22:
        return WXK_PAGEDOWN;
    case 0x23:
        return WXK_END;
    case 0x24:
        return WXK_HOME;
    case 0x25:
        return WXK_LEFT;
    case 0x26:
        return WXK_UP;
    case 0x27:
        return WXK_RIGHT;
    case 0x28:
        return WXK_DOWN;
    case 0x2D:
        return WXK_INSERT;
    case 0x2E:
        return WXK_DELETE;
    case 0x6B:
        return WXK_NUMPAD_ADD;
    case 0x6D:
        return WXK_NUMPAD_SUBTRACT;
    case 0xBB:
        return '+';
    case 0xBD:
        return '-';
    default:
        return 0;
    }
}

} // namespace

int ToolkitCommandId(UINT command) {
    if (command < UINT(kFirstStandIn))
        return int(command);
    StandIns& s = stand_ins();
    std::lock_guard lock(s.mutex);
    auto it = s.by_command.find(command);
    if (it != s.by_command.end())
        return it->second;
    if (int(s.commands.size()) > kLastStandIn - kFirstStandIn)
        return wxID_NONE;
    const int id = kFirstStandIn + int(s.commands.size());
    s.commands.push_back(command);
    s.by_command[command] = id;
    return id;
}

UINT CommandFromToolkitId(int id) {
    if (id >= 0 && id < kFirstStandIn)
        return UINT(id);
    StandIns& s = stand_ins();
    std::lock_guard lock(s.mutex);
    const size_t index = size_t(id - kFirstStandIn);
    return id >= kFirstStandIn && index < s.commands.size() ? s.commands[index] : 0;
}

wxBitmap LoadBitmapResource(UINT id) {
    Dib dib = LoadBitmap(id);
    return dib.IsEmpty() ? wxNullBitmap : DibToBitmap(dib);
}

wxCursor LoadCursor(UINT id) {
    CursorResource cursor;
    if (!LoadCursorResource(id, cursor))
        return wxNullCursor;
    wxImage image = DibToImage(cursor.picture);
    image.SetMaskColour(uint8_t(GetRValue(cursor.key)), uint8_t(GetGValue(cursor.key)),
                        uint8_t(GetBValue(cursor.key)));
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, cursor.hot_x);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, cursor.hot_y);
    return wxCursor(image);
}

wxMenuBar* CreateMenuBar(UINT id) {
    const QkRcMenu* menu = FindMenu(id);
    if (menu == nullptr)
        return nullptr;
    auto* bar = new wxMenuBar;
    uint32_t index = 0;
    while (index < menu->item_count) {
        const QkRcMenuItem& item = menu->items[index++];
        if (!(item.flags & QK_MF_POPUP))
            continue; // a bar holds pop-ups only
        auto* sub = new wxMenu;
        index = fill_menu(sub, *menu, index);
        bar->Append(sub, label_of(item));
        if (item.flags & QK_MF_END)
            break;
    }
    return bar;
}

wxMenu* CreatePopupMenu(UINT id, int position) {
    const QkRcMenu* menu = FindMenu(id);
    if (menu == nullptr || position < 0)
        return nullptr;
    uint32_t index = 0;
    for (int popup = 0; index < menu->item_count; ++popup) {
        const QkRcMenuItem& item = menu->items[index++];
        auto sub = std::make_unique<wxMenu>();
        if (item.flags & QK_MF_POPUP)
            index = fill_menu(sub.get(), *menu, index);
        if (popup == position)
            return (item.flags & QK_MF_POPUP) ? sub.release() : nullptr;
        if (item.flags & QK_MF_END)
            break;
    }
    return nullptr;
}

wxAcceleratorTable LoadAccelerators(UINT id) {
    const QkRcMenu* menu = FindMenu(id);
    if (menu == nullptr)
        return wxAcceleratorTable();
    std::vector<wxAcceleratorEntry> entries;
    for (uint32_t i = 0; i < menu->accel_count; ++i) {
        const QkRcAccel& a = menu->accels[i];
        int flags = wxACCEL_NORMAL;
        if (a.flags & QK_FSHIFT)
            flags |= wxACCEL_SHIFT;
        if (a.flags & QK_FCONTROL)
            flags |= wxACCEL_CTRL;
        if (a.flags & QK_FALT)
            flags |= wxACCEL_ALT;
        if (int key = key_code(a.key))
            entries.emplace_back(flags, key, ToolkitCommandId(a.command));
    }
    return wxAcceleratorTable(int(entries.size()), entries.data());
}

} // namespace ui
