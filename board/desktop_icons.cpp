#include "desktop_icons.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <new>
#include <vector>

namespace slateo_icons {

namespace {

namespace fs = std::filesystem;

struct Unref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <typename T> using Ref = std::unique_ptr<T, Unref>;

constexpr int kIconSize = 32; // the desktop's large icon

HICON from_pixbuf(GdkPixbuf* pixbuf) {
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8)
        return nullptr;
    auto* icon = new (std::nothrow) SlIcon;
    if (!icon)
        return nullptr;
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    icon->width = w;
    icon->height = h;
    icon->colour.resize(static_cast<size_t>(w) * h);
    icon->mask.resize(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const guchar* p = pixels + static_cast<size_t>(y) * stride + x * channels;
            const DWORD a = alpha ? p[3] : 0;
            icon->colour[static_cast<size_t>(y) * w + x] =
                (a << 24) | (DWORD(p[0]) << 16) | (DWORD(p[1]) << 8) | p[2];
            icon->mask[static_cast<size_t>(y) * w + x] = alpha && p[3] == 0 ? 1 : 0;
        }
    return icon;
}

HICON load(const std::string& path, bool themeSize) {
    GError* error = nullptr;
    GdkPixbuf* pixbuf =
        themeSize ? gdk_pixbuf_new_from_file_at_size(path.c_str(), kIconSize, kIconSize, &error)
                  : gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (error)
        g_error_free(error);
    if (!pixbuf)
        return nullptr;
    HICON icon = from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    return icon;
}

std::vector<fs::path> icon_roots() {
    std::vector<fs::path> roots;
    roots.emplace_back(fs::path(g_get_user_data_dir()) / "icons");
    for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir)
        roots.emplace_back(fs::path(*dir) / "icons");
    return roots;
}

// The file of a theme icon: the first theme folder, by size nearest the large icon, that has it.
std::string find_theme_icon(const std::string& name) {
    static const char* const themes[] = {"hicolor", "Adwaita"};
    static const char* const sizes[] = {"32x32", "48x48",   "64x64",    "24x24",
                                        "96x96", "256x256", "scalable", "16x16"};
    std::error_code ec;
    for (const fs::path& root : icon_roots()) {
        for (const char* theme : themes)
            for (const char* size : sizes) {
                const fs::path folder = root / theme / size;
                if (!fs::is_directory(folder, ec))
                    continue;
                for (const auto& context : fs::directory_iterator(folder, ec))
                    for (const char* ext : {".png", ".svg"}) {
                        const fs::path file = context.path() / (name + ext);
                        if (fs::is_regular_file(file, ec))
                            return file.string();
                    }
            }
        const fs::path pixmap = root.parent_path() / "pixmaps" / (name + ".png");
        if (fs::is_regular_file(pixmap, ec))
            return pixmap.string();
    }
    return {};
}

HICON from_gicon(GIcon* gicon, bool open) {
    if (!gicon || !G_IS_THEMED_ICON(gicon))
        return nullptr;
    for (const gchar* const* name = g_themed_icon_get_names(G_THEMED_ICON(gicon)); *name; ++name) {
        std::vector<std::string> candidates;
        if (open)
            candidates.push_back(std::string(*name) + "-open");
        candidates.emplace_back(*name);
        for (const std::string& candidate : candidates) {
            const std::string file = find_theme_icon(candidate);
            if (!file.empty())
                if (HICON icon = load(file, true))
                    return icon;
        }
    }
    return nullptr;
}

} // namespace

HICON FromFile(const std::string& path, int index) {
    std::error_code ec;
    if (index != 0 || !fs::is_regular_file(path, ec))
        return nullptr;
    return load(path, false);
}

HICON OfTarget(const std::string& path, bool open) {
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec))
        return nullptr;
    gchar* type = fs::is_directory(path, ec)
                      ? g_strdup("inode/directory")
                      : g_content_type_guess(path.c_str(), nullptr, 0, nullptr);
    if (!type)
        return nullptr;
    Ref<GIcon> gicon(g_content_type_get_icon(type));
    g_free(type);
    return from_gicon(gicon.get(), open);
}

HICON OfBrowser(std::string* program) {
    Ref<GAppInfo> app(g_app_info_get_default_for_uri_scheme("http"));
    if (!app)
        return nullptr;
    HICON icon = from_gicon(g_app_info_get_icon(app.get()), false);
    if (icon && program) {
        const char* exe = g_app_info_get_executable(app.get());
        gchar* found = exe ? g_find_program_in_path(exe) : nullptr;
        *program = found ? found : (exe ? exe : "");
        g_free(found);
    }
    return icon;
}

HICON DisabledLook(const SlIcon* icon) {
    if (!icon)
        return nullptr;
    auto* grey = new (std::nothrow) SlIcon(*icon);
    if (!grey)
        return nullptr;
    bool anyAlpha = false;
    for (DWORD p : icon->colour)
        anyAlpha = anyAlpha || (p >> 24) != 0;
    for (size_t i = 0; i < grey->colour.size(); ++i) {
        const DWORD p = icon->colour[i];
        const DWORD level = ((p & 0xFF) + ((p >> 8) & 0xFF) + ((p >> 16) & 0xFF)) / 3;
        // Three quarters of the alpha, taken on the whole word as the halves are summed.
        const DWORD alpha = anyAlpha ? ((p / 2 + p / 4) >> 24) & 0xFF : icon->mask[i] ? 0 : 127;
        grey->colour[i] = (alpha << 24) | (level << 16) | (level << 8) | level;
    }
    return grey;
}

} // namespace slateo_icons
