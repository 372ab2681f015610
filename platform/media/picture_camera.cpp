// A picture file seen as a camera: the page lying under it, scaled to the asked size, pushed
// live with a frame-number mark in the top-left corner.
#include "capture_devices.h"

#include <platform/media/media.h>
#include <platform/ui/device_change.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace media {

namespace {

constexpr int kMarkBits = 4;   // the mark shows the frame number modulo 16
constexpr int kMarkSquare = 8; // pixels per square of the mark

struct Registry {
    std::mutex mutex;
    std::vector<PictureCameraEntry> added;
    int next_id = 1;
    std::set<std::string> warned;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    bool operator==(const FileId& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec;
    }
};

bool Identify(const std::string& path, FileId& id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    id = {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    return true;
}

GdkPixbuf* Load(const std::string& path) {
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file(path.c_str(), &error);
    g_clear_error(&error);
    if (!picture)
        return nullptr;
    GdkPixbuf* upright = gdk_pixbuf_apply_embedded_orientation(picture);
    g_object_unref(picture);
    return upright;
}

bool Readable(const std::string& path) {
    GdkPixbuf* p = Load(path);
    if (!p)
        return false;
    g_object_unref(p);
    return true;
}

std::vector<CameraFormat> PictureFormats(const std::vector<std::pair<int, int>>& extra) {
    std::vector<std::pair<int, int>> sizes = {{320, 240},   {640, 480},   {800, 600},  {1280, 960},
                                              {1600, 1200}, {2048, 1536}, {2592, 1944}};
    sizes.insert(sizes.end(), extra.begin(), extra.end());
    std::vector<CameraFormat> formats;
    for (const GUID& subtype : {MEDIASUBTYPE_MJPG, MEDIASUBTYPE_RGB24})
        for (size_t i = 0; i < sizes.size(); ++i) {
            const auto& s = sizes[i];
            // As the cameras of the family do over USB 2, the two largest of the usual sizes
            // come compressed only; a camera whose largest picture were uncompressed would
            // never be decoded.
            if (subtype == MEDIASUBTYPE_RGB24 && i < 7 && s.first * s.second > 1600 * 1200)
                continue;
            CameraFormat f;
            f.subtype = subtype;
            f.width = s.first;
            f.height = s.second;
            f.interval = s.first * s.second <= 800 * 600 ? 333333 : 666666;
            formats.push_back(f);
        }
    return formats;
}

class PictureCamera : public CameraFilter {
public:
    explicit PictureCamera(const PictureCameraEntry& entry)
        : CameraFilter(PictureFormats(entry.extra_sizes)), entry_(entry) {
        source_ = Make("appsrc");
        g_object_set(source_, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
                     "max-buffers", guint64(2), "leaky-type", 2 /* downstream */, nullptr);
        GstPad* pad = gst_element_get_static_pad(source_, "src");
        capture()->SetTarget(pad);
        gst_object_unref(pad);
    }
    ~PictureCamera() override { Unprepare(); }

    HRESULT Prepare() override {
        FileId id;
        GdkPixbuf* picture = Identify(entry_.path, id) ? Load(entry_.path) : nullptr;
        if (!picture)
            return E_FAIL; // the camera is gone
        format_ = current();
        GstCaps* caps = format_.Caps(true);
        g_object_set(source_, "caps", caps, nullptr);
        gst_caps_unref(caps);
        {
            std::lock_guard hold(mutex_);
            stop_ = false;
        }
        pusher_ = std::thread([this, picture, id] { Push(picture, id); });
        return S_OK;
    }
    void Unprepare() override {
        {
            std::lock_guard hold(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (pusher_.joinable())
            pusher_.join();
    }

private:
    // One frame of the current format with the mark `mark`, made once per picture and size.
    GstBuffer* Frame(GdkPixbuf* picture, int mark) {
        const auto key = mark;
        if (auto it = cache_.find(key); it != cache_.end())
            return gst_buffer_ref(it->second);
        if (!scaled_)
            scaled_ = gdk_pixbuf_scale_simple(picture, format_.width, format_.height,
                                              GDK_INTERP_BILINEAR);
        GdkPixbuf* marked = gdk_pixbuf_copy(scaled_);
        for (int bit = 0; bit < kMarkBits; ++bit) {
            const guint32 colour = (mark >> (kMarkBits - 1 - bit)) & 1 ? 0xFFFFFFFF : 0x000000FF;
            GdkPixbuf* square = gdk_pixbuf_new_subpixbuf(
                marked, 4 + bit * (kMarkSquare + 2), 4,
                std::min(kMarkSquare, format_.width - 4 - bit * (kMarkSquare + 2)),
                std::min(kMarkSquare, format_.height - 4));
            if (square) {
                gdk_pixbuf_fill(square, colour);
                g_object_unref(square);
            }
        }
        GstBuffer* buffer = nullptr;
        if (format_.subtype == MEDIASUBTYPE_MJPG) {
            gchar* data = nullptr;
            gsize size = 0;
            GError* error = nullptr;
            if (gdk_pixbuf_save_to_buffer(marked, &data, &size, "jpeg", &error, "quality", "90",
                                          nullptr))
                buffer = gst_buffer_new_wrapped(reinterpret_cast<guint8*>(data), size);
            g_clear_error(&error);
        } else {
            GstVideoInfo vi;
            gst_video_info_set_format(&vi, GST_VIDEO_FORMAT_BGR, guint(format_.width),
                                      guint(format_.height));
            buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&vi), nullptr);
            GstMapInfo map;
            gst_buffer_map(buffer, &map, GST_MAP_WRITE);
            const int channels = gdk_pixbuf_get_n_channels(marked);
            const int in_stride = gdk_pixbuf_get_rowstride(marked);
            const guint8* in = gdk_pixbuf_read_pixels(marked);
            const int out_stride = GST_VIDEO_INFO_PLANE_STRIDE(&vi, 0);
            for (int y = 0; y < format_.height; ++y) {
                const guint8* s = in + size_t(y) * in_stride;
                guint8* d = map.data + size_t(y) * out_stride;
                for (int x = 0; x < format_.width; ++x) {
                    d[3 * x] = s[channels * x + 2];
                    d[3 * x + 1] = s[channels * x + 1];
                    d[3 * x + 2] = s[channels * x];
                }
                std::memset(d + 3 * format_.width, 0, size_t(out_stride - 3 * format_.width));
            }
            gst_buffer_unmap(buffer, &map);
        }
        g_object_unref(marked);
        if (!buffer)
            return nullptr;
        cache_[key] = gst_buffer_ref(buffer);
        return buffer;
    }

    void Forget() {
        for (auto& [k, b] : cache_)
            gst_buffer_unref(b);
        cache_.clear();
        if (scaled_)
            g_object_unref(scaled_);
        scaled_ = nullptr;
    }

    void Push(GdkPixbuf* picture, FileId id) {
        using clock = std::chrono::steady_clock;
        const auto interval = std::chrono::nanoseconds(format_.interval * 100);
        auto next = clock::now();
        for (uint64_t n = 0;; ++n) {
            FileId now;
            if (!Identify(entry_.path, now)) {
                // The picture was taken away: the camera is unplugged.
                GST_ELEMENT_ERROR(source_, RESOURCE, NOT_FOUND, ("camera unplugged"),
                                  ("%s is gone", entry_.path.c_str()));
                ui::AnnounceDeviceChange(ui::DBT_DEVICEREMOVECOMPLETE,
                                         PictureCameraInterface(entry_));
                break;
            }
            if (!(now == id)) {
                // Another page was laid under the camera.
                if (GdkPixbuf* other = Load(entry_.path)) {
                    g_object_unref(picture);
                    picture = other;
                    Forget();
                }
                id = now;
            }
            if (GstBuffer* frame = Frame(picture, int(n % (1u << kMarkBits)))) {
                GstBuffer* out = gst_buffer_copy(frame); // its own timestamps
                gst_buffer_unref(frame);
                // Refused only while the graph stops, which ends this loop anyway.
                gst_app_src_push_buffer(GST_APP_SRC(source_), out);
            }
            next += interval;
            std::unique_lock hold(mutex_);
            if (wake_.wait_until(hold, next, [this] { return stop_; }))
                break;
        }
        Forget();
        g_object_unref(picture);
    }

    PictureCameraEntry entry_;
    GstElement* source_;
    CameraFormat format_;
    std::thread pusher_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::map<int, GstBuffer*> cache_;
    GdkPixbuf* scaled_ = nullptr;
};

} // namespace

std::vector<PictureCameraEntry> PictureCameras() {
    std::vector<PictureCameraEntry> all;
    Registry& r = registry();
    {
        std::lock_guard hold(r.mutex);
        if (const char* env = std::getenv("QK318_SIMULATED_CAMERA"); env && *env)
            all.push_back(
                {0, env, kCameraProductIds[kPictureCameraProductIndex], kPictureCameraName, {}});
        all.insert(all.end(), r.added.begin(), r.added.end());
    }
    std::vector<PictureCameraEntry> readable;
    for (auto& e : all) {
        if (Readable(e.path)) {
            readable.push_back(e);
            continue;
        }
        std::lock_guard hold(r.mutex);
        if (r.warned.insert(e.path).second)
            std::fprintf(stderr, "%s: cannot read the picture %s; no camera is shown for it\n",
                         e.name.c_str(), e.path.c_str());
    }
    return readable;
}

std::string PictureCameraInterface(const PictureCameraEntry& e) {
    return "\\\\?\\usb#" + e.usb_ids + "#picture" + std::to_string(e.id) +
           "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
}

IBaseFilter* CreatePictureCamera(const PictureCameraEntry& entry) {
    EnsureStarted();
    return new PictureCamera(entry);
}

int AddPictureCamera(const std::string& path, const std::string& usb_ids, const std::string& name,
                     const std::vector<std::pair<int, int>>& extra_sizes) {
    Registry& r = registry();
    std::lock_guard hold(r.mutex);
    const int id = r.next_id++;
    r.added.push_back({id, path, usb_ids, name, extra_sizes});
    r.warned.erase(path);
    return id;
}

void RemovePictureCamera(int id) {
    Registry& r = registry();
    std::lock_guard hold(r.mutex);
    std::erase_if(r.added, [id](const PictureCameraEntry& e) { return e.id == id; });
}

std::string PictureCameraDisplayName(int id) {
    Registry& r = registry();
    std::lock_guard hold(r.mutex);
    for (auto& e : r.added)
        if (e.id == id)
            return "@device:pnp:" + PictureCameraInterface(e);
    if (id == 0)
        return "@device:pnp:" + PictureCameraInterface(
                                    {0, "", kCameraProductIds[kPictureCameraProductIndex], "", {}});
    return {};
}

} // namespace media
