// The toolkit side of window handles and messages: the handle of a wx window, the event that
// carries a message, and the filter that sees events before they are dispatched.
#pragma once

#include <platform/ui/win_ui.h>

#include <wx/event.h>
#include <wx/window.h>

#include <functional>

namespace ui {

// The window's handle; the same handle for the same window while it lives, never reused.
PLATFORM_UI_API HWND HandleOf(wxWindow* window);
// The live window of a handle, or null. User-interface thread only.
PLATFORM_UI_API wxWindow* WindowFromHandle(HWND window);

// A message as the toolkit delivers it; the handler stores its result with SetResult.
class PLATFORM_UI_API MessageEvent : public wxEvent {
public:
    MessageEvent(wxEventType type, UINT message, WPARAM wparam, LPARAM lparam)
        : wxEvent(0, type), _message(message), _wparam(wparam), _lparam(lparam) {}
    wxEvent* Clone() const override { return new MessageEvent(*this); }

    UINT GetMessage() const { return _message; }
    WPARAM GetWParam() const { return _wparam; }
    LPARAM GetLParam() const { return _lparam; }
    LRESULT GetResult() const { return _result; }
    void SetResult(LRESULT result) { _result = result; }

private:
    UINT _message;
    WPARAM _wparam;
    LPARAM _lparam;
    LRESULT _result = 0;
};

// The event type of a message number: one type per number, the same everywhere in the process.
PLATFORM_UI_API wxEventType MessageEventType(UINT message);

// Binds `handler` to the message on `window` (the window's own handlers, not its children's).
PLATFORM_UI_API void BindMessage(wxWindow* window, UINT message,
                                 std::function<LRESULT(WPARAM, LPARAM)> handler);

// Pre-dispatch filtering: `filter` sees every event addressed to `owner` or to one of its
// descendants before it is dispatched, in the order the filters were added; returning true
// swallows the event. The filter goes with its owner.
PLATFORM_UI_API void AddPreDispatchFilter(wxWindow* owner, std::function<bool(wxEvent&)> filter);

} // namespace ui
