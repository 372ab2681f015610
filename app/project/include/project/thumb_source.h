// Thumbnails of page pictures made on a worker thread: counted file entries, one per list item,
// and the sources that fill a list from a folder or from a project's pages and queue the
// entries for their worker. The worker never touches the list: it reports each finished entry
// through the list's NotifyThumbnail, which only posts it on.
#pragma once

#include "project/project_xml.h"

#include <platform/ui/win_ui.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr UINT WM_THUMBNAIL_READY = WM_USER + 500;

// One picture of a list: its path and, once made, its thumbnail (red, green, blue rows).
class ThumbFileInfo {
public:
    explicit ThumbFileInfo(std::string path);
    ThumbFileInfo(const ThumbFileInfo&) = delete;
    ThumbFileInfo& operator=(const ThumbFileInfo&) = delete;

    std::string GetImageFilePath();
    bool HasThumbnail() const;
    // Copies the thumbnail out; false while there is none.
    bool GetThumbnail(int& width, int& height, std::vector<uint8_t>& rgb) const;
    void SetThumbnail(int width, int height, std::vector<uint8_t> rgb);
    int GetSerial() const { return m_serial; }
    long GetRefCount() const { return m_refs.load(); }

private:
    friend ThumbFileInfo* GetFileInfo(ThumbFileInfo* entry);
    friend ThumbFileInfo* ReleaseFileInfo(ThumbFileInfo* entry);
    ~ThumbFileInfo() = default;

    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_thumbnail;
    int m_width = 0, m_height = 0;
    bool m_hasThumbnail = false;
    const std::string m_path;
    bool m_pathTaken = false;
    const int m_serial;
    std::atomic<long> m_refs{1};
};

// One more reference (null stays null).
ThumbFileInfo* GetFileInfo(ThumbFileInfo* entry);
// One reference less; the entry is freed with its last one. Null when it was freed.
ThumbFileInfo* ReleaseFileInfo(ThumbFileInfo* entry);

// What a source asks of the list it fills. Items hold a reference of their entries, given them
// by InsertThumbItem and released when the item goes. NotifyThumbnail is called on the worker
// thread.
class ThumbList {
public:
    virtual ~ThumbList() = default;
    virtual int ThumbItemCount() = 0;
    virtual void DeleteThumbItems() = 0;
    virtual void InsertThumbItem(int index, const std::string& text, ThumbFileInfo* entry) = 0;
    virtual void NotifyThumbnail(ThumbFileInfo* entry) = 0;
};

class CThumbSource {
public:
    // Starts the worker, which waits for work.
    CThumbSource(ThumbList& list, int thumbWidth, int thumbHeight);
    // Stops the run and the worker, and waits for it.
    virtual ~CThumbSource();
    CThumbSource(const CThumbSource&) = delete;
    CThumbSource& operator=(const CThumbSource&) = delete;

    void SetThumbnailSize(int width, int height);
    // True while the worker makes a thumbnail.
    bool IsBusy() const;
    // Entries waiting for their turn.
    size_t QueuedCount() const;

protected:
    // Ends the worker's current run: the waiting entries lose their turn; returns once the
    // entry in hand (if any) is finished.
    void StopRun();
    // Queues an entry (the queue takes a reference of its own) and wakes the worker.
    void Enqueue(ThumbFileInfo* entry);
    // A new entry for the path, inserted as item `index` with the text.
    ThumbFileInfo* InsertEntry(int index, const std::string& text, const std::string& path);

    ThumbList& m_list;

private:
    void Work();
    // Reads the picture and scales it whole to the thumbnail size.
    void MakeThumbnail(ThumbFileInfo& entry);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<ThumbFileInfo*> m_queue;
    bool m_busy = false;
    bool m_stop = false;
    bool m_terminate = false;
    int m_thumbWidth, m_thumbHeight;
    std::thread m_worker;
};

// Fills the list from the ".jpg" pictures of a folder (the extension in any case).
class CFolderThumbSource : public CThumbSource {
public:
    using CThumbSource::CThumbSource;
    // The folder in stored form; returns the number of items.
    virtual int SetPath(const std::string& folder);
};

// Fills the list from a project's pages and takes pictures added one by one.
class CFileListThumbSource : public CFolderThumbSource {
public:
    using CFolderThumbSource::CFolderThumbSource;
    using CFolderThumbSource::SetPath;
    // Items carry the pages' picture names in page order; returns the number of pages.
    int SetPath(const CProjectXml& xml);
    // Appends one item for the picture.
    void AddFile(const std::string& path, const std::string& name);
};
