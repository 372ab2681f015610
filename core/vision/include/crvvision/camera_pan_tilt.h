#pragma once

#include <crvbase/logging.h>

#include <string>

namespace Vudaviz {

// Client of the pan/tilt head's control server on 127.0.0.1:8081. Each command travels on a
// connection of its own, closed after its reply; angles are radians on our side, whole server
// units (1/0.01745 per radian) on the wire.
class CRVVISION_API CameraPanTilt {
public:
    CameraPanTilt() = default;

    bool is_active() const { return active; }
    bool is_connected() const { return connected; }
    double get_pan() const { return pan; }
    double get_tilt() const { return tilt; }

    unsigned long activate();
    unsigned long deactivate();
    unsigned long move_abs(double pan, double tilt);
    unsigned long move_rel(double delta_pan, double delta_tilt);
    unsigned long move_home();

    static const char* const TRACKERCAM_SEPARATOR;
    static const char* const _pod_username;
    static const char* const _pod_passwd;
    static const char* const _pod_inetaddr;

    VIZI_LOG_DECLARE(CameraPanTilt)

protected:
    unsigned long start_socket(unsigned int& socket);
    unsigned long send_command_string(std::string command);

private:
    unsigned long move_to(double pan, double tilt);

    bool active = false;
    bool connected = false;
    double pan = 0.0;
    double tilt = 0.0;
    unsigned int socket_handle = ~0u;
};

} // namespace Vudaviz
