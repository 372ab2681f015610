#pragma once

#include <crvbase/logging_priority.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Vudaviz {

class IMutex;

// A record's sequence number (not a clock reading): the first stamp of a process is 1.
class CRVBASE_API LoggingTimeStamp {
public:
    LoggingTimeStamp();
    LoggingTimeStamp(const LoggingTimeStamp&) = default;
    LoggingTimeStamp& operator=(const LoggingTimeStamp&) = default;
    int32_t get_time() const { return _time; }
    void set_time(int32_t time) { _time = time; }
    // Six decimal digits with leading zeros (the low six digits of a larger value).
    std::string get_time_string() const;

private:
    int32_t _time;
};

class CRVBASE_API LoggingEvent {
public:
    LoggingEvent(const std::string& category_name, const std::string& message,
                 LoggingPriority::PriorityLevel priority, const char* file, int32_t line);
    LoggingEvent(const LoggingEvent&) = default;
    LoggingEvent& operator=(const LoggingEvent&) = default;

    std::string category_name;
    std::string message;
    LoggingPriority::PriorityLevel priority;
    const char* file; // not owned; null when the record names no source file
    int32_t line;
    LoggingTimeStamp time_stamp;
};

class CRVBASE_API ILoggingLayout {
public:
    virtual ~ILoggingLayout() = default;
    virtual std::string format(const LoggingEvent& event) = 0;
};

// "<priority> - <message>[ [<file>:<line>]]\n"
class CRVBASE_API LoggingLayoutImpl : public ILoggingLayout {
public:
    std::string format(const LoggingEvent& event) override;
};

class CRVBASE_API ILoggingOutput {
public:
    virtual ~ILoggingOutput() = default;
    virtual bool close() = 0;
    virtual bool re_open() = 0;
    // Takes ownership; null means a new default layout.
    virtual void set_layout(ILoggingLayout* layout) = 0;
    virtual ILoggingLayout* get_layout() = 0;
    virtual bool write_method(const std::string& text) = 0;
    virtual void write(const LoggingEvent& event) = 0;
};

// Writes records to the standard error stream, one whole record at a time.
class CRVBASE_API LoggingOutputImpl : public ILoggingOutput {
public:
    LoggingOutputImpl();
    explicit LoggingOutputImpl(ILoggingLayout* layout);
    LoggingOutputImpl(const LoggingOutputImpl&) = delete;
    LoggingOutputImpl& operator=(const LoggingOutputImpl&) = delete;
    ~LoggingOutputImpl() override;

    bool close() override;
    bool re_open() override;
    void set_layout(ILoggingLayout* layout) override;
    ILoggingLayout* get_layout() override;
    bool write_method(const std::string& text) override;
    void write(const LoggingEvent& event) override;
    void delete_layout();

private:
    ILoggingLayout* _layout;
    IMutex* _mutex;
};

// Appends records to a file, opened on the first record. Every output on the same file name
// shares one open stream, so records from several outputs never interleave.
class CRVBASE_API FileLoggingOutput : public LoggingOutputImpl {
public:
    explicit FileLoggingOutput(const std::string& file_name, ILoggingLayout* layout = nullptr);
    ~FileLoggingOutput() override;

    bool close() override;
    // False when the file cannot be opened.
    bool re_open() override;
    // False when the record could not be written (the file cannot be opened, or the write
    // failed); the first such failure of an output is reported on standard error.
    bool write_method(const std::string& text) override;
    const std::string& get_file_name() const { return _file_name; }

    struct SharedFile;

protected:
    bool open_file();

private:
    std::string _file_name;
    std::shared_ptr<SharedFile> _stream;
    bool _failure_reported = false;
};

} // namespace Vudaviz
