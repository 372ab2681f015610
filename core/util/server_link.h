// The way a server's connections reach it: shared by the server and all its connections, and
// cut by the server before it goes, after any notification on its way has arrived.
#pragma once

#include <shared_mutex>

namespace Vudaviz {

class TCPConnectionServer;

struct ServerLink {
    std::shared_mutex lock;
    TCPConnectionServer* server = nullptr;
};

} // namespace Vudaviz
