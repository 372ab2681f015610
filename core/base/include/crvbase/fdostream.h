#pragma once

#include <ostream>
#include <streambuf>

namespace Vudaviz {

// An unbuffered output stream buffer over a file descriptor; descriptor -1 discards everything.
class CRVBASE_API fdoutbuf : public std::streambuf {
public:
    explicit fdoutbuf(int fd = -1) : _fd(fd) {}
    void set_fd(int fd) { _fd = fd; }
    int get_fd() const { return _fd; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;

private:
    int _fd;
};

class CRVBASE_API fdostream : public std::ostream {
public:
    explicit fdostream(int fd = -1) : std::ostream(nullptr), _buf(fd) { rdbuf(&_buf); }
    void set_fd(int fd) { _buf.set_fd(fd); }
    int get_fd() const { return _buf.get_fd(); }

private:
    fdoutbuf _buf;
};

} // namespace Vudaviz
