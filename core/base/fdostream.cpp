#include <crvbase/fdostream.h>

#include <unistd.h>

namespace Vudaviz {

fdoutbuf::int_type fdoutbuf::overflow(int_type c) {
    if (_fd == -1 || traits_type::eq_int_type(c, traits_type::eof()))
        return c;
    const char ch = traits_type::to_char_type(c);
    if (::write(_fd, &ch, 1) != 1)
        return traits_type::eof();
    return c;
}

std::streamsize fdoutbuf::xsputn(const char* s, std::streamsize n) {
    if (_fd == -1)
        return -1;
    return ::write(_fd, s, static_cast<size_t>(n));
}

} // namespace Vudaviz
