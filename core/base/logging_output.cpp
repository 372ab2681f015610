#include <crvbase/acquirable.h>
#include <crvbase/logging_output.h>
#include <crvbase/platform.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>

namespace Vudaviz {
namespace {

std::atomic<int32_t> g_time_stamp_counter{0};

} // namespace

LoggingTimeStamp::LoggingTimeStamp() : _time(++g_time_stamp_counter) {}

std::string LoggingTimeStamp::get_time_string() const {
    char text[16];
    const long value = static_cast<long>(_time) % 1000000L;
    std::snprintf(text, sizeof text, "%06ld", value < 0 ? -value : value);
    return text;
}

LoggingEvent::LoggingEvent(const std::string& category_name_, const std::string& message_,
                           LoggingPriority::PriorityLevel priority_, const char* file_,
                           int32_t line_)
    : category_name(category_name_), message(message_), priority(priority_), file(file_),
      line(line_) {}

std::string LoggingLayoutImpl::format(const LoggingEvent& event) {
    std::string text = LoggingPriority::get_priority_name(event.priority);
    text += " - ";
    text += event.message;
    if (event.file) {
        text += " [";
        text += event.file;
        text += ":";
        text += std::to_string(event.line);
        text += "]";
    }
    text += "\n";
    return text;
}

LoggingOutputImpl::LoggingOutputImpl() : LoggingOutputImpl(nullptr) {}

LoggingOutputImpl::LoggingOutputImpl(ILoggingLayout* layout) : _layout(nullptr), _mutex(nullptr) {
    set_layout(layout);
    _mutex = Platform::create_mutex(true);
}

LoggingOutputImpl::~LoggingOutputImpl() {
    delete _layout;
    delete _mutex;
}

bool LoggingOutputImpl::close() {
    return true;
}
bool LoggingOutputImpl::re_open() {
    return true;
}

void LoggingOutputImpl::set_layout(ILoggingLayout* layout) {
    if (!layout) {
        layout = new (std::nothrow) LoggingLayoutImpl();
        if (!layout)
            return;
    }
    if (layout != _layout) {
        delete _layout;
        _layout = layout;
    }
}

ILoggingLayout* LoggingOutputImpl::get_layout() {
    return _layout;
}

void LoggingOutputImpl::delete_layout() {
    delete _layout;
    _layout = nullptr;
}

bool LoggingOutputImpl::write_method(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return true;
}

void LoggingOutputImpl::write(const LoggingEvent& event) {
    if (!_mutex) {
        // Without a mutex the record is still written; a whole record goes out in one call.
        if (_layout)
            write_method(_layout->format(event));
        return;
    }
    AcquirableLock lock(*_mutex);
    if (_layout)
        write_method(_layout->format(event));
}

// One open stream per file name, shared by every output on that file.
struct FileLoggingOutput::SharedFile {
    std::mutex mutex;
    FILE* file = nullptr;
    ~SharedFile() {
        if (file)
            std::fclose(file);
    }
};

namespace {

std::mutex& open_files_mutex() {
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

std::map<std::string, std::weak_ptr<FileLoggingOutput::SharedFile>>& open_files() {
    static auto* const files =
        new std::map<std::string, std::weak_ptr<FileLoggingOutput::SharedFile>>;
    return *files;
}

} // namespace

FileLoggingOutput::FileLoggingOutput(const std::string& file_name, ILoggingLayout* layout)
    : LoggingOutputImpl(layout), _file_name(file_name) {}

FileLoggingOutput::~FileLoggingOutput() {
    FileLoggingOutput::close();
}

bool FileLoggingOutput::open_file() {
    std::lock_guard<std::mutex> guard(open_files_mutex());
    auto& files = open_files();
    auto found = files.find(_file_name);
    if (found != files.end()) {
        if (auto shared = found->second.lock()) {
            _stream = shared;
            return true;
        }
        files.erase(found);
    }
    auto shared = std::make_shared<SharedFile>();
    shared->file = std::fopen(_file_name.c_str(), "a");
    if (!shared->file)
        return false;
    files[_file_name] = shared;
    _stream = shared;
    return true;
}

bool FileLoggingOutput::close() {
    if (_stream) {
        std::lock_guard<std::mutex> guard(open_files_mutex());
        _stream.reset();
    }
    return true;
}

bool FileLoggingOutput::re_open() {
    close();
    return open_file();
}

bool FileLoggingOutput::write_method(const std::string& text) {
    if (!_stream && !open_file()) {
        if (!_failure_reported) {
            _failure_reported = true;
            std::fprintf(stderr, "WARN: Cannot open log file '%s'; its records are lost.\n",
                         _file_name.c_str());
        }
        return false;
    }
    std::lock_guard<std::mutex> guard(_stream->mutex);
    const bool ok = std::fwrite(text.data(), 1, text.size(), _stream->file) == text.size() &&
                    std::fflush(_stream->file) == 0;
    if (!ok && !_failure_reported) {
        _failure_reported = true;
        std::fprintf(stderr, "WARN: Cannot write to log file '%s'.\n", _file_name.c_str());
    }
    return ok;
}

} // namespace Vudaviz
