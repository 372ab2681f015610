#include "dialog_check.h"

#include "screenshot.h"
#include "wx_test_support.h"

#include <platform/ui/natural_layout.h>

#include <wx/bookctrl.h>
#include <wx/control.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/imagpng.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace test_support {

namespace {

// Written into the pipe to learn when the reader has read all before it; never passed on.
const std::string kDrainMark = "\x1eqk318-stderr-drained\x1e\n";

} // namespace

StderrCatcher::StderrCatcher() {
    std::fflush(stderr);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return;
    _read = ends[0];
    _write = ends[1];
    _saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    // Descriptor 2 is the pipe's without close-on-exec: programs the tests start write there too.
    if (_saved < 0 || dup2(_write, 2) < 0) {
        close(_read);
        close(_write);
        _read = _write = -1;
        return;
    }
    _reader = std::thread([this] { Read(); });
}

StderrCatcher::~StderrCatcher() {
    if (!_reader.joinable())
        return;
    Drain();
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    dup2(_saved, 2);
    // The reader ends at the next mark, which only our own end still writes.
    (void)!write(_write, kDrainMark.data(), kDrainMark.size());
    _reader.join();
    close(_saved);
    close(_write);
    close(_read);
}

void StderrCatcher::Read() {
    std::string pending;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(_read, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        pending.append(buffer, size_t(n));
        // What precedes a mark, and all but what could begin one, is passed on and kept.
        for (;;) {
            const size_t at = pending.find(kDrainMark);
            size_t pass = at;
            if (at == std::string::npos) {
                size_t keep = std::min(pending.size(), kDrainMark.size() - 1);
                while (keep > 0 &&
                       pending.compare(pending.size() - keep, keep, kDrainMark, 0, keep))
                    --keep;
                pass = pending.size() - keep;
            }
            (void)!write(_saved, pending.data(), pass);
            std::lock_guard<std::mutex> lock(_mutex);
            _caught.append(pending, 0, pass);
            if (at == std::string::npos) {
                pending.erase(0, pass);
                break;
            }
            pending.erase(0, at + kDrainMark.size());
            ++_marks_read;
            _read_up_to.notify_all();
            if (_stopping)
                return;
        }
    }
}

void StderrCatcher::Drain() {
    std::fflush(stderr);
    std::unique_lock<std::mutex> lock(_mutex);
    const unsigned mark = ++_marks_sent;
    lock.unlock();
    (void)!write(2, kDrainMark.data(), kDrainMark.size());
    lock.lock();
    // Bounded: a reader stuck behind a full standard error must not hang the test.
    _read_up_to.wait_for(lock, std::chrono::seconds(30), [&] { return _marks_read >= mark; });
}

std::vector<std::string> StderrCatcher::TakeToolkitMessages() {
    std::vector<std::string> found;
    if (!_reader.joinable())
        return found;
    Drain();
    std::string text;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        text.swap(_caught);
    }
    static const std::regex kToolkit(R"((Gtk|Gdk|GLib-GObject)-(CRITICAL|WARNING))");
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (std::regex_search(line, kToolkit))
            found.push_back(line);
        start = end + 1;
    }
    return found;
}

namespace {

void collect(wxWindow* w, std::vector<std::string>& out) {
    if (!w->IsShown())
        return;
    // An empty label shows nothing that could be cut.
    const bool empty_label = dynamic_cast<wxStaticText*>(w) != nullptr && w->GetLabel().empty();
    if (dynamic_cast<wxControl*>(w) != nullptr && !empty_label) {
        const wxSize size = w->GetSize();
        const wxSize natural = ui::NaturalSize(w);
        if (size.x < natural.x || size.y < natural.y)
            out.push_back(wxString(w->GetClassInfo()->GetClassName()).ToStdString() + " \"" +
                          w->GetLabel().ToStdString(wxConvUTF8) + "\" (id " +
                          std::to_string(w->GetId()) + "): " + std::to_string(size.x) + "x" +
                          std::to_string(size.y) + " < natural " + std::to_string(natural.x) + "x" +
                          std::to_string(natural.y));
    }
    for (wxWindow* child : w->GetChildren())
        if (!child->IsTopLevel())
            collect(child, out);
}

void collect_widgets(GtkWidget* widget, std::vector<std::string>& out) {
    if (!gtk_widget_get_visible(widget) || !gtk_widget_get_mapped(widget))
        return;
    // The controls, not the boxes that hold them: a box's size follows from its children's.
    const bool control = !GTK_IS_CONTAINER(widget) || GTK_IS_BUTTON(widget) ||
                         GTK_IS_COMBO_BOX(widget) || GTK_IS_ENTRY(widget);
    GtkAllocation given;
    gtk_widget_get_allocation(widget, &given);
    // The sizes asked for include the margins, the allocation does not.
    given.width += gtk_widget_get_margin_start(widget) + gtk_widget_get_margin_end(widget);
    given.height += gtk_widget_get_margin_top(widget) + gtk_widget_get_margin_bottom(widget);
    int width = 0, height = 0;
    if (gtk_widget_get_request_mode(widget) == GTK_SIZE_REQUEST_WIDTH_FOR_HEIGHT) {
        gtk_widget_get_preferred_height(widget, &height, nullptr);
        gtk_widget_get_preferred_width_for_height(widget, given.height, &width, nullptr);
    } else {
        gtk_widget_get_preferred_width(widget, &width, nullptr);
        gtk_widget_get_preferred_height_for_width(widget, given.width, &height, nullptr);
    }
    if (control && (given.width < width || given.height < height)) {
        std::string label;
        if (GTK_IS_LABEL(widget))
            label = gtk_label_get_text(GTK_LABEL(widget));
        else if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)) != nullptr)
            label = gtk_button_get_label(GTK_BUTTON(widget));
        out.push_back(std::string(G_OBJECT_TYPE_NAME(widget)) + " \"" + label +
                      "\": " + std::to_string(given.width) + "x" + std::to_string(given.height) +
                      " < natural " + std::to_string(width) + "x" + std::to_string(height));
    }
    if (GTK_IS_CONTAINER(widget))
        gtk_container_forall(
            GTK_CONTAINER(widget),
            [](GtkWidget* child, gpointer found) {
                collect_widgets(child, *static_cast<std::vector<std::string>*>(found));
            },
            &out);
}

std::string save(const wxImage& shot, const std::string& name) {
    const std::filesystem::path folder = QK_TEST_SHOTS_DIR;
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (name + ".png")).string();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    if (shot.IsOk())
        shot.SaveFile(path, wxBITMAP_TYPE_PNG);
    return path;
}

bool toolkit_dialog(wxWindow* window) {
    return dynamic_cast<wxMessageDialogBase*>(window) != nullptr ||
           dynamic_cast<wxFileDialogBase*>(window) != nullptr ||
           dynamic_cast<wxDirDialogBase*>(window) != nullptr;
}

} // namespace

std::vector<std::string> Undersized(wxWindow* top) {
    std::vector<std::string> out;
    if (auto* widget = static_cast<GtkWidget*>(top->GetHandle()); widget && toolkit_dialog(top))
        collect_widgets(widget, out);
    else
        collect(top, out);
    return out;
}

std::string SaveShot(wxWindow* window, const std::string& name) {
    auto* widget = static_cast<GtkWidget*>(window->GetHandle());
    if (!toolkit_dialog(window) || widget == nullptr)
        return save(Screenshot(window), name);
    GdkWindow* drawn = gtk_widget_get_window(widget);
    if (drawn == nullptr)
        return save(wxImage(), name);
    int x = 0, y = 0;
    gdk_window_get_origin(drawn, &x, &y);
    return save(Screenshot(wxRect(x, y, gdk_window_get_width(drawn), gdk_window_get_height(drawn))),
                name);
}

struct ModalCheck::Watch {
    ModalCheck* owner;
    wxDialog* dialog;
    int entered = 1; // a file dialog enters twice, as itself and as its base
    unsigned source = 0;
    GtkWidget* widget = nullptr;
    unsigned long drawn_handler = 0;
    bool drawn = false;
    int polls = 0;
};

ModalCheck::ModalCheck(std::function<void(wxDialog&)> check) : _check(std::move(check)) {
    Register();
}

ModalCheck::~ModalCheck() {
    Unregister();
    for (Watch* watch : _watches) {
        if (watch->source != 0)
            g_source_remove(watch->source);
        delete watch;
    }
}

int ModalCheck::Enter(wxDialog* dialog) {
    for (Watch* watch : _watches)
        if (watch->dialog == dialog) {
            ++watch->entered;
            return wxID_NONE;
        }
    auto* watch = new Watch{this, dialog};
    watch->source = g_timeout_add(5, &ModalCheck::Poll, watch);
    _watches.push_back(watch);
    return wxID_NONE;
}

void ModalCheck::Exit(wxDialog* dialog) {
    const auto found = std::find_if(_watches.begin(), _watches.end(),
                                    [dialog](Watch* watch) { return watch->dialog == dialog; });
    if (found == _watches.end() || --(*found)->entered > 0)
        return;
    Watch* watch = *found;
    if (watch->source != 0)
        g_source_remove(watch->source);
    if (watch->drawn_handler != 0)
        g_signal_handler_disconnect(watch->widget, watch->drawn_handler);
    _watches.erase(found);
    delete watch;
}

int ModalCheck::Poll(void* data) {
    auto* watch = static_cast<Watch*>(data);
    // A message box makes its window only once it runs.
    auto* widget = static_cast<GtkWidget*>(watch->dialog->GetHandle());
    if (widget == nullptr)
        return G_SOURCE_CONTINUE;
    if (watch->widget == nullptr) {
        watch->widget = widget;
        watch->drawn_handler = g_signal_connect_after(
            widget, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer seen) {
                static_cast<Watch*>(seen)->drawn = true;
                return FALSE;
            }),
            watch);
        gtk_widget_queue_draw(widget);
        return G_SOURCE_CONTINUE;
    }
    // A dialog never drawn is closed unchecked after about ten seconds rather than left waiting.
    const bool drawn = watch->drawn && gtk_widget_get_mapped(widget);
    if (!drawn && ++watch->polls < 2000)
        return G_SOURCE_CONTINUE;
    watch->source = 0;
    g_signal_handler_disconnect(widget, watch->drawn_handler);
    watch->drawn_handler = 0;
    gdk_display_sync(gtk_widget_get_display(widget));
    ModalCheck* owner = watch->owner;
    wxDialog* dialog = watch->dialog;
    if (drawn) {
        owner->_check(*dialog);
        ++owner->_checked;
    }
    if (dialog->IsModal()) {
        // Its own close handling first, as the close button would.
        dialog->Close();
        if (dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    } else if (GTK_IS_DIALOG(widget)) {
        // A toolkit dialog running the toolkit's own loop (a message box).
        gtk_dialog_response(GTK_DIALOG(widget), GTK_RESPONSE_DELETE_EVENT);
    }
    return G_SOURCE_REMOVE;
}

namespace {

void sync(wxWindow* window) {
    // A mark may be drawn round the control, by its parent.
    window->Update();
    if (wxWindow* top = wxGetTopLevelParent(window))
        top->Update();
    if (auto* widget = static_cast<GtkWidget*>(window->GetHandle()))
        gdk_display_sync(gtk_widget_get_display(widget));
    PumpEvents();
}

// The picture of `control` as the screen shows it now, with a margin for a mark drawn round it.
wxImage picture_of(wxWindow* control) {
    control->Refresh();
    sync(control);
    const wxRect area = control->GetScreenRect().Inflate(2);
    return Screenshot(area);
}

bool same(const wxImage& a, const wxImage& b) {
    return a.IsOk() && b.IsOk() && a.GetSize() == b.GetSize() &&
           std::equal(a.GetData(), a.GetData() + size_t(a.GetWidth()) * size_t(a.GetHeight()) * 3,
                      b.GetData());
}

void collect_keyboard(wxWindow* window, std::vector<wxWindow*>& out) {
    if (!window->IsShown() || !window->IsEnabled())
        return;
    if (auto* radio = dynamic_cast<wxRadioButton*>(window)) {
        if (radio->GetValue())
            out.push_back(window);
        return;
    }
    // A panel holding controls is a place for them, not a stop of its own.
    const bool holds_controls =
        dynamic_cast<wxPanel*>(window) != nullptr && !window->GetChildren().empty();
    if (window->AcceptsFocusFromKeyboard() && !holds_controls) {
        out.push_back(window);
        // A notebook's tabs take the keyboard, and so do the controls of its page.
        if (dynamic_cast<wxBookCtrlBase*>(window) == nullptr)
            return;
    }
    for (wxWindow* child : window->GetChildren())
        if (!child->IsTopLevel())
            collect_keyboard(child, out);
}

} // namespace

bool Keyboard::Reach(wxTopLevelWindow* top) {
    top->Raise();
    wxUIActionSimulator input;
    input.MouseMove(top->ClientToScreen(wxPoint(2, 2)));
    return PumpUntil([top] { return top->IsActive() && top->IsShownOnScreen(); }, 10);
}

void Keyboard::Press(int key, int modifiers) {
    wxUIActionSimulator input;
    input.Char(key, modifiers);
}

std::vector<wxWindow*> KeyboardControls(wxWindow* top) {
    std::vector<wxWindow*> out;
    for (wxWindow* child : top->GetChildren())
        if (!child->IsTopLevel())
            collect_keyboard(child, out);
    return out;
}

wxWindow* FocusedControl(const std::vector<wxWindow*>& controls) {
    for (wxWindow* focus = wxWindow::FindFocus(); focus != nullptr; focus = focus->GetParent()) {
        if (std::find(controls.begin(), controls.end(), focus) != controls.end())
            return focus;
        if (focus->IsTopLevel())
            break;
    }
    return nullptr;
}

std::string Describe(const wxWindow* window) {
    if (window == nullptr)
        return "nothing";
    return wxString(window->GetClassInfo()->GetClassName()).ToStdString() + " \"" +
           window->GetLabel().ToStdString(wxConvUTF8) + "\" (id " +
           std::to_string(window->GetId()) + ")";
}

TabWalk WalkTabs(wxTopLevelWindow* top) {
    TabWalk walk;
    const std::vector<wxWindow*> controls = KeyboardControls(top);
    wxWindow* first = FocusedControl(controls);
    if (first == nullptr)
        return walk;
    // Each control's picture without the focus, to see its mark come once the focus is there:
    // a busy program draws the mark a while after the focus moved.
    std::map<wxWindow*, wxImage> unfocused;
    for (wxWindow* control : controls)
        if (control != first)
            unfocused[control] = picture_of(control);
    walk.visited.push_back(first);
    wxImage focused = picture_of(first);
    for (size_t step = 0; step <= controls.size(); ++step) {
        wxWindow* before = FocusedControl(controls);
        Keyboard::Press(WXK_TAB);
        if (!PumpUntil([&] { return FocusedControl(controls) != before; }, 10))
            break;
        // The control just left loses its mark: its picture without the focus differs.
        if (!PumpUntil([&] { return !same(focused, picture_of(before)); }, 5))
            walk.unmarked.push_back(Describe(before));
        wxWindow* now = FocusedControl(controls);
        if (now == first)
            break;
        walk.visited.push_back(now);
        if (const auto plain = unfocused.find(now); plain != unfocused.end())
            PumpUntil([&] { return !same(plain->second, picture_of(now)); }, 5);
        focused = picture_of(now);
    }
    return walk;
}

} // namespace test_support
