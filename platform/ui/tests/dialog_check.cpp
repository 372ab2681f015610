#include "dialog_check.h"

#include "screenshot.h"

#include <platform/ui/natural_layout.h>

#include <wx/control.h>
#include <wx/imagpng.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include <filesystem>
#include <regex>
#include <unistd.h>

namespace test_support {

StderrCatcher::StderrCatcher() {
    std::fflush(stderr);
    _file = std::tmpfile();
    _saved = dup(2);
    if (_file && _saved >= 0)
        dup2(fileno(_file), 2);
}

StderrCatcher::~StderrCatcher() {
    TakeToolkitMessages();
    std::fflush(stderr);
    if (_saved >= 0) {
        dup2(_saved, 2);
        close(_saved);
    }
    if (_file)
        std::fclose(_file);
}

std::vector<std::string> StderrCatcher::TakeToolkitMessages() {
    std::vector<std::string> found;
    if (!_file)
        return found;
    std::fflush(stderr);
    // The file is shared with descriptor 2: read it through a descriptor of its own.
    const int fd = dup(fileno(_file));
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = pread(fd, buffer, sizeof buffer, _read)) > 0;) {
        text.append(buffer, size_t(n));
        _read += n;
    }
    close(fd);
    if (_saved >= 0 && !text.empty())
        (void)!write(_saved, text.data(), text.size());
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

} // namespace

std::vector<std::string> Undersized(wxWindow* top) {
    std::vector<std::string> out;
    collect(top, out);
    return out;
}

std::string SaveShot(wxWindow* window, const std::string& name) {
    const std::filesystem::path folder = QK_TEST_SHOTS_DIR;
    std::filesystem::create_directories(folder);
    const std::string path = (folder / (name + ".png")).string();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    const wxImage shot = Screenshot(window);
    if (shot.IsOk())
        shot.SaveFile(path, wxBITMAP_TYPE_PNG);
    return path;
}

} // namespace test_support
