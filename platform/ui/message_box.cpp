#include <platform/ui/message_box.h>
#include <platform/ui/modal_dialogs.h>
#include <platform/ui/resources.h>

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace ui {
namespace {

// Whether a window of the program that the window manager keeps above the others is on the
// screen (the whiteboard and its panel).
bool WindowKeptAboveShown() {
    bool above = false;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item != nullptr && !above; item = item->next) {
        auto* widget = static_cast<GtkWidget*>(item->data);
        GdkWindow* window = gtk_widget_get_window(widget);
        above = gtk_widget_get_mapped(widget) && window != nullptr &&
                (gdk_window_get_state(window) & GDK_WINDOW_STATE_ABOVE) != 0;
    }
    g_list_free(windows);
    return above;
}

// The toolkit's box leaves its frame to the window manager, which may give it a minimise and a
// maximise button: a message box is moved and closed, nothing else. Set as the box is mapped,
// before the window manager takes it in. (openbox keeps a dialog's minimise button whatever the
// hints say, and draws a maximise button that does nothing.)
gboolean AsMessageBox(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    auto* object = G_VALUE_HOLDS_OBJECT(&values[0])
                       ? static_cast<GObject*>(g_value_get_object(&values[0]))
                       : nullptr;
    if (object != nullptr && GTK_IS_MESSAGE_DIALOG(object)) {
        if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(object))) {
            gdk_window_set_functions(window, GdkWMFunction(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
            gdk_window_set_decorations(window, GdkWMDecoration(GDK_DECOR_BORDER | GDK_DECOR_TITLE));
            // A box owned by a window under them would wait unseen, holding the program.
            if (WindowKeptAboveShown())
                gdk_window_set_keep_above(window, TRUE);
        }
    }
    return TRUE;
}

// A box with no window of the program under it (one shown before any, as a second start says
// that the program already runs) is the one thing of the program on the screen: centred on it and
// in front, also of another program's windows (a window manager keeps a window that asks for no
// focus under the focused one). The place is set as it is shown, before it is computed.
GtkMessageDialog* UnownedBox(const GValue* values) {
    auto* object = G_VALUE_HOLDS_OBJECT(&values[0])
                       ? static_cast<GObject*>(g_value_get_object(&values[0]))
                       : nullptr;
    if (object == nullptr || !GTK_IS_MESSAGE_DIALOG(object) ||
        gtk_window_get_transient_for(GTK_WINDOW(object)) != nullptr)
        return nullptr;
    return GTK_MESSAGE_DIALOG(object);
}

gboolean CentreUnownedBox(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    if (GtkMessageDialog* box = UnownedBox(values))
        gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ALWAYS);
    return TRUE;
}

gboolean RaiseUnownedBox(GSignalInvocationHint*, guint, const GValue* values, gpointer) {
    if (GtkMessageDialog* box = UnownedBox(values))
        if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(box));
            window != nullptr && GDK_IS_X11_WINDOW(window)) {
            gdk_window_set_keep_above(window, TRUE);
            // As if the user had just asked for it: the window manager gives it the focus.
            gdk_x11_window_set_user_time(window, gdk_x11_get_server_time(window));
        }
    return TRUE;
}

// The box wraps its text at word ends to a line of a few dozen characters; a word longer than that
// (a path) kept the box as wide as the word, past the screen's edge. Such a word may break
// anywhere: a zero-width space after each of its characters.
std::string BreakableText(const std::string& text) {
    constexpr size_t kLongWord = 30;
    const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; };
    const auto continuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (blank(text[i])) {
            out += text[i++];
            continue;
        }
        size_t end = i, characters = 0;
        for (; end < text.size() && !blank(text[end]); ++end)
            characters += continuation(text[end]) ? 0 : 1;
        for (size_t at = i; at < end; ++at) {
            out += text[at];
            const bool characterEnds = at + 1 == end || !continuation(text[at + 1]);
            if (characters > kLongWord && characterEnds && at + 1 < end)
                out += "\u200B";
        }
        i = end;
    }
    return out;
}

class DialogSink : public MessageBoxSink {
public:
    DialogSink() {
        g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, AsMessageBox,
                                   nullptr, nullptr);
        g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, CentreUnownedBox,
                                   nullptr, nullptr);
        g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, RaiseUnownedBox,
                                   nullptr, nullptr);
    }
    int Show(const MessageBoxRequest& request) override {
        long style = wxCENTRE;
        switch (request.style & MB_TYPEMASK) {
        case MB_OKCANCEL:
            style |= wxOK | wxCANCEL;
            break;
        case MB_YESNO:
            style |= wxYES_NO;
            break;
        case MB_YESNOCANCEL:
            style |= wxYES_NO | wxCANCEL;
            break;
        default:
            style |= wxOK;
            break;
        }
        switch (request.style & MB_ICONMASK) {
        case MB_ICONSTOP:
            style |= wxICON_ERROR;
            break;
        case MB_ICONQUESTION:
            style |= wxICON_QUESTION;
            break;
        case MB_ICONEXCLAMATION:
            style |= wxICON_WARNING;
            break;
        case MB_ICONINFORMATION:
            style |= wxICON_INFORMATION;
            break;
        default:
            break;
        }
        if ((request.style & MB_DEFMASK) == MB_DEFBUTTON2)
            style |= (request.style & MB_TYPEMASK) == MB_OKCANCEL ? wxCANCEL_DEFAULT : wxNO_DEFAULT;
        wxMessageDialog dialog(BoxOwner(), wxString::FromUTF8(BreakableText(request.text)), "QK318",
                               style);
        switch (dialog.ShowModal()) {
        case wxID_OK:
            return IDOK;
        case wxID_YES:
            return IDYES;
        case wxID_NO:
            return IDNO;
        default:
            return IDCANCEL;
        }
    }
};

MessageBoxSink* installed = nullptr;

MessageBoxSink& sink() {
    if (installed != nullptr)
        return *installed;
    static std::unique_ptr<MessageBoxSink> program_sink = []() -> std::unique_ptr<MessageBoxSink> {
        if (const char* log = std::getenv("QK318_MESSAGE_LOG"); log != nullptr && *log != '\0')
            return std::make_unique<MessageLogSink>(log);
        return std::make_unique<DialogSink>();
    }();
    return *program_sink;
}

} // namespace

int DefaultAnswer(UINT style) {
    const bool second = (style & MB_DEFMASK) == MB_DEFBUTTON2;
    const bool third = (style & MB_DEFMASK) == MB_DEFBUTTON3;
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return second ? IDCANCEL : IDOK;
    case MB_YESNO:
        return second ? IDNO : IDYES;
    case MB_YESNOCANCEL:
        return third ? IDCANCEL : second ? IDNO : IDYES;
    default:
        return IDOK;
    }
}

int MessageBox(UINT id, UINT style) {
    MessageBoxRequest request{id, LoadString(id), style};
    if (request.text.empty())
        request.text = std::to_string(id);
    return sink().Show(request);
}

int MessageBox(const std::string& text, UINT style) {
    return sink().Show(MessageBoxRequest{0, text, style});
}

int ShowMessageBox(const MessageBoxRequest& request) {
    return sink().Show(request);
}

void SetMessageBoxSink(MessageBoxSink* sink) {
    installed = sink;
}

std::string MessageLogSink::Line(const MessageBoxRequest& request) {
    if (request.id != 0)
        return std::to_string(request.id);
    std::string line;
    for (char c : request.text) {
        if (c == '\n')
            line += "\\n";
        else if (c == '\r')
            line += "\\r";
        else
            line += c;
    }
    return line;
}

int MessageLogSink::Show(const MessageBoxRequest& request) {
    std::lock_guard lock(_mutex);
    if (std::FILE* file = std::fopen(_path.c_str(), "a")) {
        std::string line = Line(request) + "\n";
        std::fwrite(line.data(), 1, line.size(), file);
        std::fclose(file);
    }
    return DefaultAnswer(request.style);
}

MessageBoxRecorder::MessageBoxRecorder() {
    SetMessageBoxSink(this);
}

MessageBoxRecorder::~MessageBoxRecorder() {
    SetMessageBoxSink(nullptr);
}

int MessageBoxRecorder::Show(const MessageBoxRequest& request) {
    _boxes.push_back(request);
    if (_answers.empty())
        return DefaultAnswer(request.style);
    int answer = _answers.front();
    _answers.pop_front();
    return answer;
}

void MessageBoxRecorder::Answer(std::vector<int> answers) {
    _answers.insert(_answers.end(), answers.begin(), answers.end());
}

std::vector<UINT> MessageBoxRecorder::Ids() const {
    std::vector<UINT> ids;
    for (auto& box : _boxes)
        if (box.id != 0)
            ids.push_back(box.id);
    return ids;
}

std::vector<std::string> MessageBoxRecorder::Lines() const {
    std::vector<std::string> lines;
    for (auto& box : _boxes)
        lines.push_back(MessageLogSink::Line(box));
    return lines;
}

} // namespace ui
