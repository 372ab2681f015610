// Stands in for the frame editor in tests: it reads which window asked from DriverPage.ini beside
// itself, writes UserImage.ini there with the parameters of $QK_FRAME_EDITOR_PARAMS, and tells the
// window "WM_SETFRAME_OK", or "WM_SETFRAME_CANCEL" when $QK_FRAME_EDITOR_ANSWER is "cancel".

#include <platform/profile.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

int main() {
    const std::string folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    char handle[64] = {};
    GetPrivateProfileStringA("Driver Page", "WindowHandle", "", handle, sizeof handle,
                             (folder + "/DriverPage.ini").c_str());
    const unsigned long window = std::strtoul(handle, nullptr, 16);
    if (window == 0)
        return 2;
    const char* answer = std::getenv("QK_FRAME_EDITOR_ANSWER");
    const bool cancel = answer && std::strcmp(answer, "cancel") == 0;
    if (!cancel) {
        const char* params = std::getenv("QK_FRAME_EDITOR_PARAMS");
        WritePrivateProfileStringA("Image_Para", "ImagePara_8", params ? params : "",
                                   (folder + "/UserImage.ini").c_str());
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 3;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type =
        XInternAtom(display, cancel ? "WM_SETFRAME_CANCEL" : "WM_SETFRAME_OK", False);
    event.xclient.format = 32;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
