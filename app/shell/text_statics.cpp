#include <shell/skin_background.h>
#include <shell/text_statics.h>

#include <wx/dcclient.h>

#include <algorithm>

wxIMPLEMENT_DYNAMIC_CLASS(CSlTransparentStatic, wxControl);
wxIMPLEMENT_DYNAMIC_CLASS(CWhiteStatic, wxControl);

bool CDrawnStatic::Create(wxWindow* parent, int id, const wxString& text, const wxPoint& at,
                          const wxSize& size) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    if (!wxControl::Create(parent, id, at, size, wxBORDER_NONE))
        return false;
    SetLabel(text);
    Bind(wxEVT_PAINT, &CDrawnStatic::OnPaint, this);
    return true;
}

void CDrawnStatic::SetWrapWidth(int width) {
    m_wrapWidth = std::max(0, width);
    InvalidateBestSize();
    Refresh();
}

std::vector<wxString> CDrawnStatic::Lines() const {
    std::vector<wxString> lines;
    const wxString label = GetLabel();
    const auto fits = [&](const wxString& text) {
        return m_wrapWidth <= 0 || GetTextExtent(text).x <= m_wrapWidth;
    };
    size_t start = 0;
    while (true) {
        const size_t end = label.find('\n', start);
        const wxString paragraph = label.substr(start, end == wxString::npos ? end : end - start);
        wxString line;
        for (size_t at = 0; at <= paragraph.length();) {
            size_t space = paragraph.find(' ', at);
            if (space == wxString::npos)
                space = paragraph.length();
            wxString word = paragraph.substr(at, space - at);
            at = space + 1;
            if (fits(line.empty() ? word : line + " " + word)) {
                line = line.empty() ? word : line + " " + word;
                continue;
            }
            if (!line.empty())
                lines.push_back(line);
            // A word wider than the whole line goes on in pieces.
            while (!fits(word) && word.length() > 1) {
                size_t take = word.length() - 1;
                while (take > 1 && !fits(word.substr(0, take)))
                    --take;
                lines.push_back(word.substr(0, take));
                word = word.substr(take);
            }
            line = word;
        }
        lines.push_back(line);
        if (end == wxString::npos)
            break;
        start = end + 1;
    }
    return lines;
}

wxSize CDrawnStatic::DoGetBestSize() const {
    wxSize size;
    for (const wxString& line : Lines()) {
        const wxSize extent = GetTextExtent(line.empty() ? wxString(" ") : line);
        size.x = std::max(size.x, line.empty() ? 0 : extent.x);
        size.y += extent.y;
    }
    return size;
}

// Child windows are not composed over their parent here, so what lies beneath is painted first;
// an opaque label whitens only the text's own box.
void CDrawnStatic::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    PaintOwnerBackground(this, dc);
    dc.SetFont(GetFont());
    dc.SetTextForeground(GetForegroundColour());
    if (m_opaque) {
        dc.SetTextBackground(*wxWHITE);
        dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    } else {
        dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    }
    int y = 0;
    for (const wxString& line : Lines()) {
        dc.DrawText(line, 0, y);
        y += dc.GetTextExtent(line.empty() ? wxString(" ") : line).y;
    }
}
