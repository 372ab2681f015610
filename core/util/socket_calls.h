// Small wrappers over the BSD socket calls shared by the TCP classes.
#pragma once

#include <netinet/in.h>

#include <string>

namespace Vudaviz::socket_calls {

// Closes the handle if there is one and sets it to -1; false if close failed.
bool close_socket(int& socket);
// Shuts both directions down, then closes.
void shut_and_close(int& socket);
bool set_nonblocking(int socket, bool nonblocking);
// The system's text for an error number.
std::string error_text(int error);
// Waits up to `milliseconds` (negative: without limit) for the events; the poll result, with
// the events that came in `revents`. An interrupted wait counts as nothing ready.
int wait_for(int socket, short events, int milliseconds, short* revents = nullptr);
// An IPv4 address for a dotted address or a host name; false if it cannot be resolved.
bool resolve_ipv4(const char* host, in_addr* out);
// Writes go with MSG_NOSIGNAL; the signal is ignored too, for writes made by other code.
void ignore_broken_pipe();
std::string dotted_address(const sockaddr_in& address);

// A listening socket on every local address. On failure the stage that failed, with errno
// kept from the failing call; on success `port` holds the port bound (useful when 0 was asked).
enum class ListenStage { OK, SOCKET, BIND, LISTEN };
ListenStage open_listener(unsigned short* port, int backlog, int* socket);

} // namespace Vudaviz::socket_calls
