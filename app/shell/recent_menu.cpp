#include "recent_menu.h"

#include <wx/string.h>

#include <vector>

namespace {

// Past this many characters a name, or a folder of its path, keeps its start and its end.
constexpr size_t kLongestName = 32, kLongestFolder = 16;

const wxString kEllipsis = wxString::FromUTF8("\xE2\x80\xA6");

// Counted in characters, not bytes: a name may be in any language.
wxString Shortened(const wxString& piece, size_t longest = kLongestFolder) {
    if (piece.length() <= longest)
        return piece;
    const size_t head = (longest - 1) / 2, tail = longest - 1 - head;
    return piece.Left(head) + kEllipsis + piece.Right(tail);
}

std::vector<wxString> Pieces(const wxString& path) {
    std::vector<wxString> pieces;
    wxString piece;
    for (wxUniChar c : path) {
        if (c == '/') {
            if (!piece.empty())
                pieces.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
    return pieces;
}

} // namespace

std::string RecentProjectLabel(int index, const std::string& path, const std::string& home) {
    const wxString file = wxString::FromUTF8(path);
    const size_t slash = file.rfind('/');
    const wxString folder = slash == wxString::npos ? wxString() : file.Left(slash);
    wxString name = slash == wxString::npos ? file : file.Mid(slash + 1);
    if (name.Lower().EndsWith(".nvp"))
        name.RemoveLast(4);

    // The folder from its root: "~" for the home folder, else "/" and its first folder.
    wxString home_folder = wxString::FromUTF8(home);
    while (home_folder.length() > 1 && home_folder.EndsWith("/"))
        home_folder.RemoveLast();
    wxString root = "/", rest = folder;
    if (!home_folder.empty() && home_folder != "/" &&
        (folder == home_folder || folder.StartsWith(home_folder + "/"))) {
        root = "~";
        rest = folder.Mid(home_folder.length());
    }
    std::vector<wxString> pieces = Pieces(rest);
    wxString shown = root;
    if (root == "/" && !pieces.empty()) {
        shown += Shortened(pieces.front());
        pieces.erase(pieces.begin());
    }
    if (pieces.size() > 2) {
        shown += (shown.EndsWith("/") ? "" : "/") + kEllipsis;
        pieces.erase(pieces.begin(), pieces.end() - 2);
    }
    for (const wxString& piece : pieces)
        shown += (shown.EndsWith("/") ? "" : "/") + Shortened(piece);

    wxString label = Shortened(name, kLongestName) + "  (" + shown + ")";
    label.Replace("&", "&&");
    const int number = index + 1;
    // The item's letter is its number: 1 to 9, and 0 for the tenth.
    const wxString prefix = number < 10 ? wxString::Format("&%d ", number)
                                        : wxString::Format("%d&%d ", number / 10, number % 10);
    return (prefix + label).utf8_string();
}
