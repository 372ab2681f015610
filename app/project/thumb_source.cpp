#include "project/thumb_source.h"

#include "project/path_helpers.h"
#include "project/picture_file.h"

#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/log.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace {

std::atomic<int> g_serial{0};

bool is_jpg_name(const std::string& name) {
    if (name.size() < 4)
        return false;
    std::string ending = name.substr(name.size() - 4);
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return ending == ".jpg";
}

} // namespace

// ---- Entries ----------------------------------------------------------------------------------

ThumbFileInfo::ThumbFileInfo(std::string path) : m_path(std::move(path)), m_serial(g_serial++) {}

std::string ThumbFileInfo::GetImageFilePath() {
    std::lock_guard lock(m_mutex);
    m_pathTaken = true;
    return m_path;
}

bool ThumbFileInfo::HasThumbnail() const {
    std::lock_guard lock(m_mutex);
    return m_hasThumbnail;
}

bool ThumbFileInfo::GetThumbnail(int& width, int& height, std::vector<uint8_t>& rgb) const {
    std::lock_guard lock(m_mutex);
    if (!m_hasThumbnail)
        return false;
    width = m_width, height = m_height;
    rgb = m_thumbnail;
    return true;
}

void ThumbFileInfo::SetThumbnail(int width, int height, std::vector<uint8_t> rgb) {
    std::lock_guard lock(m_mutex);
    m_width = width, m_height = height;
    m_thumbnail = std::move(rgb);
    m_hasThumbnail = true;
}

ThumbFileInfo* GetFileInfo(ThumbFileInfo* entry) {
    if (entry != nullptr)
        entry->m_refs.fetch_add(1);
    return entry;
}

ThumbFileInfo* ReleaseFileInfo(ThumbFileInfo* entry) {
    if (entry == nullptr)
        return nullptr;
    // The queue holds a reference of its own, so the last release is always the right moment.
    if (entry->m_refs.fetch_sub(1) == 1) {
        delete entry;
        return nullptr;
    }
    return entry;
}

// ---- Source and worker -----------------------------------------------------------------------

CThumbSource::CThumbSource(ThumbList& list, int thumbWidth, int thumbHeight)
    : m_list(list), m_thumbWidth(thumbWidth), m_thumbHeight(thumbHeight) {
    // The reader is registered here, on the user-interface thread, before the worker reads.
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr)
        wxImage::AddHandler(new wxJPEGHandler);
    m_worker = std::thread([this] { Work(); });
}

CThumbSource::~CThumbSource() {
    StopRun();
    {
        std::lock_guard lock(m_mutex);
        m_terminate = true;
    }
    m_changed.notify_all();
    m_worker.join();
}

void CThumbSource::SetThumbnailSize(int width, int height) {
    std::lock_guard lock(m_mutex);
    m_thumbWidth = width, m_thumbHeight = height;
}

bool CThumbSource::IsBusy() const {
    std::lock_guard lock(m_mutex);
    return m_busy;
}

size_t CThumbSource::QueuedCount() const {
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void CThumbSource::StopRun() {
    std::deque<ThumbFileInfo*> dropped;
    {
        std::unique_lock lock(m_mutex);
        dropped.swap(m_queue);
        m_stop = true;
        // Answered whether the worker is idle or in the middle of an entry.
        m_changed.wait(lock, [this] { return !m_busy; });
        m_stop = false;
    }
    for (ThumbFileInfo* entry : dropped)
        ReleaseFileInfo(entry);
}

void CThumbSource::Enqueue(ThumbFileInfo* entry) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(GetFileInfo(entry));
    }
    m_changed.notify_all();
}

ThumbFileInfo* CThumbSource::InsertEntry(int index, const std::string& text,
                                         const std::string& path) {
    auto* entry = new ThumbFileInfo(path);
    m_list.InsertThumbItem(index, text, entry); // the item holds the entry's first reference
    return entry;
}

void CThumbSource::Work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_terminate || !m_queue.empty(); });
        if (m_terminate)
            return;
        ThumbFileInfo* entry = m_queue.front(); // the queue's reference goes to the worker
        m_queue.pop_front();
        m_busy = true;
        lock.unlock();
        MakeThumbnail(*entry);
        m_list.NotifyThumbnail(entry);
        ReleaseFileInfo(entry);
        lock.lock();
        m_busy = false;
        m_changed.notify_all();
    }
}

void CThumbSource::MakeThumbnail(ThumbFileInfo& entry) {
    const std::string path = entry.GetImageFilePath();
    if (path.empty())
        return;
    int width = 0, height = 0;
    {
        std::lock_guard lock(m_mutex);
        width = m_thumbWidth, height = m_thumbHeight;
    }
    if (width <= 0 || height <= 0)
        return;
    wxImage picture;
    {
        // An unreadable picture keeps no thumbnail; the toolkit's complaint is not shown.
        wxLogNull quiet;
        if (!LoadPictureImage(path, picture) || !picture.IsOk())
            return;
    }
    const wxImage thumbnail = picture.Scale(width, height, wxIMAGE_QUALITY_HIGH);
    const uint8_t* data = thumbnail.GetData();
    entry.SetThumbnail(width, height,
                       std::vector<uint8_t>(data, data + size_t(width) * height * 3));
}

// ---- Filling the list ------------------------------------------------------------------------

int CFolderThumbSource::SetPath(const std::string& folder) {
    StopRun();
    m_list.DeleteThumbItems();
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(FileSystemPath(folder), error)) {
        const std::string name = file.path().filename().string();
        if (file.is_regular_file(error) && is_jpg_name(name))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    const std::string prefix = folder + "\\";
    int index = 0;
    for (const std::string& name : names) {
        ThumbFileInfo* entry = InsertEntry(index++, name, prefix + name);
        Enqueue(entry);
    }
    return index;
}

int CFileListThumbSource::SetPath(const CProjectXml& xml) {
    StopRun();
    m_list.DeleteThumbItems();
    const int count = std::max(0, xml.GetFileInfoCount());
    for (int i = 0; i < count; ++i)
        Enqueue(InsertEntry(i, xml.GetCameraImageName(i), xml.GetCameraImageFullPath(i)));
    return count;
}

void CFileListThumbSource::AddFile(const std::string& path, const std::string& name) {
    const int n = m_list.ThumbItemCount();
    StopRun();
    Enqueue(InsertEntry(n, name, path));
}
