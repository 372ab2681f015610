#include "camera_removal.h"

#include <platform/media/media.h>

#include <algorithm>
#include <cctype>
#include <cstring>

bool IsCameraRemoval(WPARAM event, const ui::DeviceInterfaceBroadcast* record) {
    if (event != ui::DBT_DEVICEREMOVECOMPLETE || !record)
        return false;
    if (std::memcmp(&record->dbcc_classguid, &ui::KSCATEGORY_CAPTURE, sizeof(GUID)) != 0)
        return false;
    std::string name = record->dbcc_name;
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* ids : media::kCameraProductIds) {
        const char* pid = std::strstr(ids, "pid_");
        if (pid && name.find(pid) != std::string::npos)
            return true;
    }
    return false;
}
