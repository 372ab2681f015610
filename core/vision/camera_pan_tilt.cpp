#include "crvvision/camera_pan_tilt.h"

#include <crvbase/result_code.h>
#include <rizedodiza/tcp_socket.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

namespace Vudaviz {

VIZI_LOG_DEFINE(CameraPanTilt, "Vudaviz.Core.Vision.CameraPanTilt")

const char* const CameraPanTilt::TRACKERCAM_SEPARATOR = "\x01";
const char* const CameraPanTilt::_pod_username = "console";
const char* const CameraPanTilt::_pod_passwd = "";
const char* const CameraPanTilt::_pod_inetaddr = "127.0.0.1";

namespace {
constexpr unsigned short kPort = 8081;
constexpr double kToServer = 57.306590257879655;
constexpr double kToRadians = 0.01745;
constexpr size_t kReplySize = 2048;
constexpr unsigned kNoSocket = ~0u;

// Radians as whole server units; angles far outside a turn are held at the int range.
int server_units(double radians) {
    const double units = std::trunc(radians * kToServer);
    return units >= 2147483647.0    ? 2147483647
           : units <= -2147483648.0 ? -2147483647 - 1
                                    : int(units);
}

// The whole number behind key, up to the next "&"; false when the key is not there.
bool reply_number(const std::string& reply, const char* key, long* value) {
    const size_t at = reply.find(key);
    if (at == std::string::npos) {
        return false;
    }
    *value = std::strtol(reply.c_str() + at + std::char_traits<char>::length(key), nullptr, 10);
    return true;
}
} // namespace

unsigned long CameraPanTilt::start_socket(unsigned int& socket_out) {
    vudaviz_initialize_windows_sockets();
    connected = false;
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        VIZI_LOG(CameraPanTilt).warn("Failed to open socket");
        return RESULT_FAILURE;
    }
    if (!SocketUtil::connect(s, _pod_inetaddr, kPort, -1)) {
        VIZI_LOG(CameraPanTilt).warn("Failed to connect socket for Pan/Tilt controller");
        ::close(s);
        return RESULT_FAILURE;
    }
    socket_out = unsigned(s);
    connected = true;
    return RESULT_SUCCESS;
}

unsigned long CameraPanTilt::send_command_string(std::string command) {
    unsigned int s = kNoSocket;
    if (start_socket(s) != RESULT_SUCCESS) {
        return RESULT_FAILURE;
    }
    char buffer[kReplySize + 1];
    ssize_t got = -1;
    if (::send(int(s), command.data(), command.size(), MSG_NOSIGNAL) >= 0) {
        got = ::recv(int(s), buffer, kReplySize, 0);
    }
    // The command's connection ends with its reply.
    ::close(int(s));
    buffer[got > 0 ? size_t(got) : 0] = '\0';
    const std::string reply(buffer);
    const size_t success = reply.find("Succ=TRUE");
    if (success == std::string::npos) {
        VIZI_LOG(CameraPanTilt)
            .warn("Didn't get a TRUE reply on command send.  Received %s", reply.c_str());
        return RESULT_FAILURE;
    }
    if (success == 0) {
        long value = 0;
        if (reply_number(reply, "NewX=", &value)) {
            pan = double(value) * kToRadians;
        }
        if (reply_number(reply, "NewY=", &value)) {
            tilt = double(value) * kToRadians;
        }
    }
    return RESULT_SUCCESS;
}

unsigned long CameraPanTilt::activate() {
    if (active) {
        return RESULT_SUCCESS;
    }
    vudaviz_initialize_windows_sockets();
    unsigned int s = kNoSocket;
    if (start_socket(s) != RESULT_SUCCESS) {
        return RESULT_FAILURE;
    }
    socket_handle = s;
    if (connected) {
        const std::string sep = TRACKERCAM_SEPARATOR;
        send_command_string(std::string("POD") + sep + "LN" + sep + _pod_inetaddr + sep +
                            _pod_username + sep + _pod_passwd + sep + "pleat");
    }
    active = true;
    return RESULT_SUCCESS;
}

unsigned long CameraPanTilt::deactivate() {
    if (!active) {
        return RESULT_SUCCESS;
    }
    if (socket_handle != kNoSocket && ::close(int(socket_handle)) != 0) {
        return RESULT_FAILURE;
    }
    socket_handle = kNoSocket;
    active = false;
    connected = false;
    return RESULT_SUCCESS;
}

unsigned long CameraPanTilt::move_to(double p, double t) {
    char angles[64];
    std::snprintf(angles, sizeof angles, "%d%s%d%s", server_units(p), TRACKERCAM_SEPARATOR,
                  server_units(t), TRACKERCAM_SEPARATOR);
    const std::string sep = TRACKERCAM_SEPARATOR;
    return send_command_string(std::string("POD") + sep + "Mh" + sep + "R" + sep + angles +
                               _pod_username + sep + _pod_inetaddr + sep);
}

unsigned long CameraPanTilt::move_abs(double p, double t) {
    return move_to(p, t);
}

unsigned long CameraPanTilt::move_rel(double dp, double dt) {
    return move_to(pan + dp, tilt + dt);
}

unsigned long CameraPanTilt::move_home() {
    char home[16];
    std::snprintf(home, sizeof home, "%c%s%c%s", 'H', TRACKERCAM_SEPARATOR, 'H',
                  TRACKERCAM_SEPARATOR);
    const std::string sep = TRACKERCAM_SEPARATOR;
    return send_command_string(std::string("POD") + sep + "Mh" + sep + "R" + sep + home +
                               _pod_username + sep + _pod_inetaddr + sep);
}

} // namespace Vudaviz
