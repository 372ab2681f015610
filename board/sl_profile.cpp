#include <slateo/sl_profile.h>

#include "text_codepage.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <new>
#include <string>
#include <string_view>
#include <vector>

struct CSlProfile::Section {
    std::wstring name;
    std::wstring header;  // notes above the first entry
    std::wstring trailer; // notes after the last entry
    struct Entry {
        std::wstring key, value, note;
    };
    std::vector<Entry> entries;
    Section* next = this; // circular, starting at the top section
};

namespace {

using Section = CSlProfile::Section;
using Entry = CSlProfile::Section::Entry;

bool is_space(wchar_t c) {
    return std::iswspace(static_cast<wint_t>(c)) != 0;
}

std::wstring_view trim_right(std::wstring_view s) {
    size_t end = s.size();
    while (end > 0 && is_space(s[end - 1]))
        --end;
    return s.substr(0, end);
}

std::wstring_view trim_left(std::wstring_view s) {
    size_t start = 0;
    while (start < s.size() && is_space(s[start]))
        ++start;
    return s.substr(start);
}

std::wstring_view trim(std::wstring_view s) {
    return trim_left(trim_right(s));
}

std::wstring lower(std::wstring s) {
    for (wchar_t& c : s)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return s;
}

void free_sections(Section* top) {
    if (!top)
        return;
    Section* s = top->next;
    while (s != top) {
        Section* following = s->next;
        delete s;
        s = following;
    }
    delete top;
}

Section* find_section(Section* top, const wchar_t* name) {
    if (!name)
        return top;
    const std::wstring wanted = lower(name);
    Section* s = top;
    do {
        if (lower(s->name) == wanted)
            return s;
        s = s->next;
    } while (s != top);
    return nullptr;
}

// Links a new section in after `last`, the section that closes the circle.
Section* append_after(Section* last, std::wstring name) {
    Section* s = new (std::nothrow) Section;
    if (!s)
        return nullptr;
    s->name = std::move(name);
    s->next = last->next;
    last->next = s;
    return s;
}

Section* find_or_append(Section* top, const wchar_t* name) {
    Section* s = find_section(top, name);
    if (s)
        return s;
    Section* last = top;
    while (last->next != top)
        last = last->next;
    return append_after(last, name);
}

bool key_matches(const Entry& e, const std::wstring& lowered) {
    return lowered.empty() || lower(e.key) == lowered;
}

// The entry after `skip` occurrences of key, or -1.
long find_occurrence(const Section& s, const std::wstring& key, int skip) {
    const std::wstring k = lower(key);
    for (size_t i = 0; i < s.entries.size(); ++i)
        if (key_matches(s.entries[i], k) && skip-- <= 0)
            return static_cast<long>(i);
    return -1;
}

int count_occurrences(const Section& s, const std::wstring& key) {
    const std::wstring k = lower(key);
    int n = 0;
    for (const Entry& e : s.entries)
        n += key_matches(e, k) ? 1 : 0;
    return n;
}

// The entry a getter reads: the *index-th occurrence of key (the first without an index). A
// negative *index reads the first and is answered with count(). Null when there is none.
template <class Count>
const Entry* indexed_entry(const Section& s, const wchar_t* key, int* index, Count count) {
    int skip = index ? *index : 0;
    if (skip < 0) {
        *index = count();
        skip = 0;
    }
    const long at = find_occurrence(s, key, skip);
    return at < 0 ? nullptr : &s.entries[at];
}

// Hands a text to a caller: the length alone with a null buffer; a buffer of *length characters
// otherwise (unlimited when length is null, as callers that asked first rely on).
int copy_out(const std::wstring& text, wchar_t* buffer, int* length) {
    const int needed = static_cast<int>(text.size()) + 1;
    if (!buffer) {
        if (length)
            *length = needed;
        return 1;
    }
    if (length && *length < needed) {
        *length = needed;
        return 0;
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = L'\0';
    if (length)
        *length = needed;
    return 1;
}

// Comment lines in file form: each starts with ';' and ends with "\r\n".
std::wstring normalise_notes(const wchar_t* text) {
    std::wstring out;
    if (!text)
        return out;
    const std::wstring all(text);
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find(L'\n', start);
        if (end == std::wstring::npos)
            end = all.size();
        std::wstring line(trim_right(std::wstring_view(all).substr(start, end - start)));
        if (line.empty() || line[0] != L';')
            line.insert(line.begin(), L';');
        out += line;
        out += L"\r\n";
        start = end + 1;
    }
    return out;
}

bool is_header(std::wstring_view line) {
    return line.size() >= 2 && line.front() == L'[' && line.back() == L']';
}

class Parser {
public:
    explicit Parser(Section* top) : current_(top) {}

    bool Line(std::wstring_view raw) {
        const std::wstring_view line = trim(raw);
        if (is_header(line)) {
            Finish();
            seen_ = false;
            // The section being read is always the last one: a new one goes in after it
            // without a walk of the list.
            current_ = append_after(current_, std::wstring(line.substr(1, line.size() - 2)));
            return current_ != nullptr;
        }
        if (!line.empty() && line[0] == L';') {
            std::wstring& note = seen_ ? pending_ : current_->header;
            note += line;
            note += L"\r\n";
            return true;
        }
        if (line.empty()) {
            if (!pending_.empty()) {
                if (!current_->entries.empty()) {
                    pending_ += L"\r\n";
                } else {
                    current_->header += L"\r\n" + pending_;
                    pending_.clear();
                }
            }
            seen_ = true;
            return true;
        }
        seen_ = true;
        Entry e;
        const size_t eq = line.find(L'=');
        if (eq == std::wstring_view::npos || eq == 0) {
            e.key = line;
        } else {
            e.key = trim_right(line.substr(0, eq));
            e.value = trim_left(line.substr(eq + 1));
        }
        e.note = std::move(pending_);
        pending_.clear();
        current_->entries.push_back(std::move(e));
        return true;
    }

    void Finish() {
        std::wstring note = std::move(pending_);
        pending_.clear();
        while (!note.empty() && (note.back() == L'\r' || note.back() == L'\n'))
            note.pop_back();
        if (!note.empty())
            note += L"\r\n";
        current_->trailer = std::move(note);
    }

private:
    Section* current_;
    bool seen_ = false;
    std::wstring pending_;
};

std::wstring entry_text(const Entry& e) {
    std::wstring out = e.note + e.key;
    if (!e.value.empty())
        out += L" = " + e.value;
    else if (is_header(e.key))
        out += L" ="; // alone, "[x]" would read back as a section header
    return out + L"\r\n";
}

// The notes and entries of a section, as the reader takes them back.
std::wstring body_text(const Section& s, bool named) {
    std::wstring out = s.header;
    if (!s.header.empty() || (!s.entries.empty() && !s.entries.front().note.empty()))
        out += L"\r\n";
    for (const Entry& e : s.entries)
        out += entry_text(e);
    if (s.entries.empty() && !s.trailer.empty()) {
        // Without entries, notes followed by a blank line read back as the header note: the
        // trailing note is written after a blank line and with none after it.
        if (s.header.empty())
            out += L"\r\n";
        return out + s.trailer;
    }
    if (named) {
        if (!s.trailer.empty())
            out += L"\r\n" + s.trailer;
        return out + L"\r\n";
    }
    if (!s.entries.empty())
        out += L"\r\n";
    if (!s.trailer.empty())
        out += s.trailer + L"\r\n";
    return out;
}

std::wstring top_text(const Section& s) {
    return body_text(s, false);
}

std::wstring named_text(const Section& s) {
    return L"[" + s.name + L"]\r\n" + body_text(s, true);
}

bool write_all(IStream* stream, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(bytes.size() - done, 1u << 30));
        ULONG written = 0;
        if (stream->Write(bytes.data() + done, chunk, &written) < 0 || written == 0)
            return false;
        done += written;
    }
    return true;
}

} // namespace

CSlProfile::CSlProfile() : m_pTop(nullptr) {}

CSlProfile::~CSlProfile() {
    free_sections(m_pTop);
}

int CSlProfile::Load(IStream* stream) {
    free_sections(m_pTop);
    m_pTop = nullptr;
    if (!stream)
        return 0;
    try {
        auto* top = new Section;
        Parser parser(top);
        bool ok = true;
        std::string line;
        line.reserve(100);
        std::wstring wide;
        char buf[4096];
        for (;;) {
            ULONG got = 0;
            // A failed read ends the input as the end of the stream does.
            if (stream->Read(buf, sizeof buf, &got) < 0 || got == 0)
                break;
            for (ULONG start = 0; start < got && ok;) {
                const void* end = std::memchr(buf + start, '\n', got - start);
                const ULONG stop = end ? ULONG(static_cast<const char*>(end) - buf) + 1 : got;
                line.append(buf + start, stop - start);
                start = stop;
                if (end) {
                    slateo_text::ToWide(line, wide);
                    ok = parser.Line(wide);
                    line.clear();
                }
            }
        }
        if (ok && !line.empty()) {
            slateo_text::ToWide(line, wide);
            ok = parser.Line(wide);
        }
        if (ok)
            parser.Finish();
        if (!ok) {
            free_sections(top);
            return 0;
        }
        m_pTop = top;
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int CSlProfile::Save(IStream* stream, const wchar_t* section) {
    if (!m_pTop || !stream)
        return 0;
    try {
        std::wstring text;
        if (section) {
            Section* s = find_section(m_pTop, section);
            if (!s)
                return 0;
            text = s == m_pTop ? top_text(*s) : named_text(*s);
        } else {
            text = top_text(*m_pTop);
            for (Section* s = m_pTop->next; s != m_pTop; s = s->next)
                text += named_text(*s);
        }
        return write_all(stream, slateo_text::ToBytes(text)) ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

int CSlProfile::GetData(const wchar_t* section, const wchar_t* key, wchar_t* buffer, int* length,
                        int* index) {
    if (!m_pTop || !key)
        return 0;
    Section* s = find_section(m_pTop, section);
    if (!s)
        return 0;
    const Entry* e = indexed_entry(*s, key, index, [&] { return count_occurrences(*s, key); });
    return e ? copy_out(e->value, buffer, length) : 0;
}

int CSlProfile::SetData(const wchar_t* section, const wchar_t* key, const wchar_t* value,
                        int index) {
    if (!m_pTop || !key)
        return 0;
    Section* s = find_or_append(m_pTop, section);
    if (!s)
        return 0;
    const std::wstring k(trim(key));
    const std::wstring v(trim(value ? value : L""));
    const int skip = index < 0 ? 0 : index;
    if (count_occurrences(*s, k) < skip)
        return 0;
    const long at = find_occurrence(*s, k, skip);
    if (at < 0)
        s->entries.push_back(Entry{k, v, {}});
    else
        s->entries[at].value = v;
    return 1;
}

int CSlProfile::GetNotes(const wchar_t* section, const wchar_t* key, wchar_t* buffer, int* length,
                         int* index) {
    if (!m_pTop || (!buffer && !length))
        return 0;
    Section* s = find_section(m_pTop, section);
    if (!s)
        return 0;
    if (!key)
        return copy_out(s->header, buffer, length);
    if (key == NotesTrailer)
        return copy_out(s->trailer, buffer, length);
    // A negative index is answered with the count of all the section's entries.
    const Entry* e =
        indexed_entry(*s, key, index, [&] { return static_cast<int>(s->entries.size()); });
    return e ? copy_out(e->note, buffer, length) : 0;
}

int CSlProfile::SetNotes(const wchar_t* section, const wchar_t* key, const wchar_t* notes,
                         int index) {
    if (!m_pTop)
        return 0;
    Section* s = find_or_append(m_pTop, section);
    if (!s)
        return 0;
    std::wstring text = normalise_notes(notes);
    if (!key) {
        s->header = std::move(text);
        return 1;
    }
    if (key == NotesTrailer) {
        s->trailer = std::move(text);
        return 1;
    }
    const long at = find_occurrence(*s, key, index < 0 ? 0 : index);
    if (at < 0)
        return 0;
    s->entries[at].note = std::move(text);
    return 1;
}

int CSlProfile::Remove(const wchar_t* section, const wchar_t* key, int index) {
    if (!m_pTop)
        return 0;
    Section* s = find_section(m_pTop, section);
    if (!s)
        return 0;
    if (key) {
        if (index < 0) {
            const std::wstring k = lower(key);
            std::erase_if(s->entries, [&](const Entry& e) { return key_matches(e, k); });
            return 1;
        }
        const long at = find_occurrence(*s, key, index);
        if (at < 0)
            return 0;
        s->entries.erase(s->entries.begin() + at);
        return 1;
    }
    if (s == m_pTop) {
        // The profile keeps its top section: it only loses what it holds.
        s->header.clear();
        s->trailer.clear();
        s->entries.clear();
        return 1;
    }
    Section* before = m_pTop;
    while (before->next != s)
        before = before->next;
    before->next = s->next;
    delete s;
    return 1;
}
