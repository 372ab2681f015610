#include <platform/ui/resources.h>

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace ui {
namespace {

const QkRcLibrary* library = nullptr;
std::mutex library_mutex;

template <typename T> const T* find_by_id(const T* items, uint32_t count, UINT id) {
    for (uint32_t i = 0; i < count; ++i)
        if (items[i].id == id)
            return &items[i];
    return nullptr;
}

const QkRcLibrary* table() {
    std::lock_guard lock(library_mutex);
    return library;
}

} // namespace

std::string ProgramFolder() {
    std::vector<char> path(4096);
    ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0)
        return ".";
    std::string exe(path.data(), size_t(n));
    size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

bool LoadResourceLibrary(const std::string& folder, std::string* error) {
    std::lock_guard lock(library_mutex);
    if (library != nullptr)
        return true;
    const std::string path =
        (folder.empty() ? ProgramFolder() : folder) + "/" + kResourceLibraryName;
    // Never unloaded: the program keeps pointers into it for its whole life.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        if (error != nullptr) {
            const char* reason = dlerror();
            *error = reason != nullptr ? reason : "cannot load " + path;
        }
        return false;
    }
    auto entry = reinterpret_cast<QkRcEntryPoint>(dlsym(handle, QK_RC_ENTRY_POINT));
    const QkRcLibrary* loaded = entry != nullptr ? entry() : nullptr;
    if (loaded == nullptr || loaded->version != QK_RC_FORMAT_VERSION) {
        if (error != nullptr)
            *error = path + " is not a resource library of this program";
        dlclose(handle);
        return false;
    }
    library = loaded;
    return true;
}

bool ResourceLibraryLoaded() {
    return table() != nullptr;
}

std::string LoadString(UINT id) {
    const QkRcLibrary* t = table();
    if (t == nullptr)
        return {};
    const QkRcString* s = find_by_id(t->strings, t->string_count, id);
    return s != nullptr && s->text != nullptr ? s->text : std::string();
}

Dib LoadBitmap(UINT id) {
    const QkRcLibrary* t = table();
    if (t == nullptr)
        return {};
    const QkRcBitmap* b = find_by_id(t->bitmaps, t->bitmap_count, id);
    return b != nullptr ? Dib::FromPacked(b->dib, b->size) : Dib();
}

bool LoadCursorResource(UINT id, CursorResource& cursor) {
    const QkRcLibrary* t = table();
    if (t == nullptr)
        return false;
    const QkRcBitmap* b = find_by_id(t->cursors, t->cursor_count, id);
    if (b == nullptr)
        return false;
    Dib picture = Dib::FromPacked(b->dib, b->size);
    if (picture.IsEmpty())
        return false;
    cursor.picture = std::move(picture);
    cursor.hot_x = b->hot_x;
    cursor.hot_y = b->hot_y;
    cursor.key = b->key;
    return true;
}

const QkRcMenu* FindMenu(UINT id) {
    const QkRcLibrary* t = table();
    return t != nullptr ? find_by_id(t->menus, t->menu_count, id) : nullptr;
}

const QkRcDialog* FindDialog(UINT id) {
    const QkRcLibrary* t = table();
    return t != nullptr ? find_by_id(t->dialogs, t->dialog_count, id) : nullptr;
}

const QkRcControl* FindControl(const QkRcDialog& dialog, UINT control_id) {
    return find_by_id(dialog.controls, dialog.control_count, control_id);
}

} // namespace ui
