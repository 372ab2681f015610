// A picture file seen as a camera of any of the program's models (MJPG and RGB24 at the sizes
// those cameras offer), for tests that need a camera other than our driver's: the page lying
// under it, scaled to the asked size, pushed live with a frame-number mark in the top-left
// corner. The program itself gets the driver's simulated chip (QK318_SIMULATED_CAMERA).
#include "capture_devices.h"
#include "picture_file.h"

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

// Whether the picture can be shown; asked on every listing, so a file is read again only when
// it changed.
bool Readable(const std::string& path) {
    static std::mutex mutex;
    static std::map<std::string, std::pair<FileId, bool>> known;
    FileId id;
    if (!Identify(path, id))
        return false;
    {
        std::lock_guard hold(mutex);
        if (auto it = known.find(path); it != known.end() && it->second.first == id)
            return it->second.second;
    }
    GdkPixbuf* p = Load(path);
    if (p)
        g_object_unref(p);
    std::lock_guard hold(mutex);
    known[path] = {id, p != nullptr};
    return p != nullptr;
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
            const bool small = s.first * s.second <= 800 * 600;
            f.interval = small ? 333333 : 666666;
            f.rates = {{small ? 30 : 15, 1}};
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
    // The squares of the mark: white for a set bit, black for a clear one.
    template <class Fill> void DrawMark(int mark, Fill fill) const {
        for (int bit = 0; bit < kMarkBits; ++bit) {
            const int x = 4 + bit * (kMarkSquare + 2), y = 4;
            const int w = std::min(kMarkSquare, format_.width - x);
            const int h = std::min(kMarkSquare, format_.height - y);
            if (w > 0 && h > 0)
                fill(x, y, w, h, ((mark >> (kMarkBits - 1 - bit)) & 1) != 0);
        }
    }

    // The frame to push with the mark `mark`. The picture is scaled once per size; JPEG frames
    // are encoded once per mark, uncompressed ones get the mark drawn on a copy.
    GstBuffer* Frame(GdkPixbuf* picture, int mark) {
        if (!scaled_)
            scaled_ = gdk_pixbuf_scale_simple(picture, format_.width, format_.height,
                                              GDK_INTERP_BILINEAR);
        if (!scaled_)
            return nullptr;
        if (format_.subtype == MEDIASUBTYPE_MJPG) {
            if (auto it = jpeg_.find(mark); it != jpeg_.end())
                return gst_buffer_copy(it->second); // shares the encoded bytes
            GdkPixbuf* marked = gdk_pixbuf_copy(scaled_);
            DrawMark(mark, [marked](int x, int y, int w, int h, bool set) {
                GdkPixbuf* square = gdk_pixbuf_new_subpixbuf(marked, x, y, w, h);
                gdk_pixbuf_fill(square, set ? 0xFFFFFFFF : 0x000000FF);
                g_object_unref(square);
            });
            gchar* data = nullptr;
            gsize size = 0;
            GError* error = nullptr;
            GstBuffer* encoded = nullptr;
            if (gdk_pixbuf_save_to_buffer(marked, &data, &size, "jpeg", &error, "quality", "90",
                                          nullptr))
                encoded = gst_buffer_new_wrapped(reinterpret_cast<guint8*>(data), size);
            g_clear_error(&error);
            g_object_unref(marked);
            if (!encoded)
                return nullptr;
            jpeg_[mark] = encoded;
            return gst_buffer_copy(encoded);
        }
        GstVideoInfo vi;
        gst_video_info_set_format(&vi, GST_VIDEO_FORMAT_BGR, guint(format_.width),
                                  guint(format_.height));
        const int out_stride = GST_VIDEO_INFO_PLANE_STRIDE(&vi, 0);
        if (!raw_) {
            raw_ = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&vi), nullptr);
            GstMapInfo map;
            gst_buffer_map(raw_, &map, GST_MAP_WRITE);
            const int channels = gdk_pixbuf_get_n_channels(scaled_);
            const int in_stride = gdk_pixbuf_get_rowstride(scaled_);
            const guint8* in = gdk_pixbuf_read_pixels(scaled_);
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
            gst_buffer_unmap(raw_, &map);
        }
        GstBuffer* frame = gst_buffer_copy_deep(raw_);
        GstMapInfo map;
        if (gst_buffer_map(frame, &map, GST_MAP_WRITE)) {
            DrawMark(mark, [&](int x, int y, int w, int h, bool set) {
                for (int row = y; row < y + h; ++row)
                    std::memset(map.data + size_t(row) * out_stride + 3 * x, set ? 0xFF : 0,
                                3 * size_t(w));
            });
            gst_buffer_unmap(frame, &map);
        }
        return frame;
    }

    void Forget() {
        for (auto& [k, b] : jpeg_)
            gst_buffer_unref(b);
        jpeg_.clear();
        if (raw_)
            gst_buffer_unref(raw_);
        raw_ = nullptr;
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
            // Refused only while the graph stops, which ends this loop anyway.
            if (GstBuffer* frame = Frame(picture, int(n % (1u << kMarkBits)))) {
                HandOver(frame);
                gst_app_src_push_buffer(GST_APP_SRC(source_), frame);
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
    GdkPixbuf* scaled_ = nullptr;
    std::map<int, GstBuffer*> jpeg_; // by mark
    GstBuffer* raw_ = nullptr;       // unmarked
};

} // namespace

std::vector<PictureCameraEntry> PictureCameras() {
    std::vector<PictureCameraEntry> all;
    Registry& r = registry();
    {
        std::lock_guard hold(r.mutex);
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
    return {};
}

} // namespace media
