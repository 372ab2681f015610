#include <platform/ui/natural_layout.h>

#include <gtk/gtk.h>

#include <wx/textctrl.h>

#include <algorithm>
#include <vector>

namespace ui {
namespace {

// The template's coordinates along one axis and how much the gap after each one grows.
class Axis {
public:
    void add(int coordinate) { _stops.push_back(coordinate); }
    void seal() {
        std::sort(_stops.begin(), _stops.end());
        _stops.erase(std::unique(_stops.begin(), _stops.end()), _stops.end());
        _growth.assign(_stops.size(), 0);
    }
    // Makes the span [from, to) at least `need` long, growing its last gap: spans that end
    // earlier are settled first, so growing a later gap cannot undo them.
    void require(int from, int to, int need) {
        const size_t first = index(from), last = index(to);
        if (last <= first)
            return;
        const int span = map(to) - map(from);
        if (span < need)
            _growth[last - 1] += need - span;
    }
    int map(int coordinate) const {
        int shift = 0;
        for (size_t i = 0; i < _stops.size() && _stops[i] < coordinate; ++i)
            shift += _growth[i];
        return coordinate + shift;
    }

private:
    size_t index(int coordinate) const {
        return size_t(std::lower_bound(_stops.begin(), _stops.end(), coordinate) - _stops.begin());
    }
    std::vector<int> _stops;
    std::vector<int> _growth;
};

} // namespace

int TextFieldWidth(wxTextCtrl* field, const wxString& text) {
    int frame = 0;
    if (GtkWidget* widget = field->GetHandle(); widget && GTK_IS_WIDGET(widget)) {
        GtkStyleContext* style = gtk_widget_get_style_context(widget);
        const GtkStateFlags state = gtk_style_context_get_state(style);
        GtkBorder padding{}, border{};
        gtk_style_context_get_padding(style, state, &padding);
        gtk_style_context_get_border(style, state, &border);
        frame = padding.left + padding.right + border.left + border.right;
    }
    // Two pixels more for the cursor after the last character.
    return field->GetTextExtent(text).x + frame + 2;
}

wxSize NaturalSize(wxWindow* window) {
    // The widget's own minimum: below it GTK warns and draws nothing of some parts.
    wxSize least(0, 0);
    if (GtkWidget* widget = window->GetHandle(); widget && GTK_IS_WIDGET(widget)) {
        gtk_widget_get_preferred_width(widget, &least.x, nullptr);
        gtk_widget_get_preferred_height(widget, &least.y, nullptr);
    }
    // An edit's best size is a width of its own choosing: what it needs is room for its text.
    if (auto* edit = dynamic_cast<wxTextCtrl*>(window); edit && !edit->IsMultiLine()) {
        least.IncTo(wxSize(TextFieldWidth(edit, edit->GetValue()), 0));
        return least;
    }
    wxSize size = window->GetBestSize();
    size.IncTo(least);
    return size;
}

wxSize PlaceAtNaturalSize(std::span<const TemplatePlace> places, wxSize extent) {
    Axis across, down;
    across.add(0);
    down.add(0);
    across.add(extent.x);
    down.add(extent.y);
    std::vector<wxSize> needs;
    needs.reserve(places.size());
    for (const TemplatePlace& p : places) {
        across.add(p.rect.GetLeft());
        across.add(p.rect.GetLeft() + p.rect.width);
        down.add(p.rect.GetTop());
        down.add(p.rect.GetTop() + p.rect.height);
        // A hidden window moves with the rest but asks for no room of its own.
        wxSize need = p.window && p.window->IsShown() ? NaturalSize(p.window) : wxSize(0, 0);
        need.IncTo(p.least);
        needs.push_back(need);
    }
    across.seal();
    down.seal();

    std::vector<size_t> order(places.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto settle = [&](Axis& axis, auto start, auto length, auto need) {
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            return start(places[a].rect) + length(places[a].rect) <
                   start(places[b].rect) + length(places[b].rect);
        });
        for (size_t i : order) {
            const wxRect& r = places[i].rect;
            if (length(r) > 0)
                axis.require(start(r), start(r) + length(r), need(needs[i]));
        }
    };
    settle(
        across, [](const wxRect& r) { return r.x; }, [](const wxRect& r) { return r.width; },
        [](const wxSize& s) { return s.x; });
    settle(
        down, [](const wxRect& r) { return r.y; }, [](const wxRect& r) { return r.height; },
        [](const wxSize& s) { return s.y; });

    for (size_t i = 0; i < places.size(); ++i) {
        const TemplatePlace& p = places[i];
        if (!p.window)
            continue;
        const int left = across.map(p.rect.x), top = down.map(p.rect.y);
        wxSize size(across.map(p.rect.x + p.rect.width) - left,
                    down.map(p.rect.y + p.rect.height) - top);
        if (!p.stretch) {
            size = p.rect.GetSize();
            size.IncTo(needs[i]);
        }
        p.window->SetSize(left, top, size.x, size.y);
    }
    return {across.map(extent.x), down.map(extent.y)};
}

} // namespace ui
