#include <slateo/menu_item.h>

#include "desktop_icons.h"
#include "text_codepage.h"

#include <cstring>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

BOOL DestroyIcon(HICON icon) {
    if (!icon)
        return FALSE;
    delete icon;
    return TRUE;
}

namespace BoardManagerInterface {

namespace {

std::wstring read_value(IProfile* profile, const wchar_t* key) {
    int size = 0;
    if (!profile->GetValue(key, nullptr, &size, 0) || size <= 0)
        return {};
    std::wstring value(static_cast<size_t>(size), L'\0');
    if (!profile->GetValue(key, value.data(), &size, 0))
        return {};
    value.resize(std::wcslen(value.c_str()));
    return value;
}

bool starts_with_http(const std::wstring& target) {
    if (target.size() < 7)
        return false;
    std::wstring head = target.substr(0, 7);
    for (wchar_t& c : head)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return head == L"http://";
}

// Addresses and network paths stay as written; anything else is taken from the base.
std::wstring resolve(const wchar_t* base, const std::wstring& target) {
    if (starts_with_http(target) || target.rfind(L"\\\\", 0) == 0)
        return target;
    const int n = BoardContentsInterface::ChangeFilePath(base, target.c_str(), nullptr, 0);
    std::wstring out(static_cast<size_t>(n) + 1, L'\0');
    BoardContentsInterface::ChangeFilePath(base, target.c_str(), out.data(), n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

// Where a stored path is opened: its separators in this system's form.
std::string native(const std::wstring& path) {
    std::string bytes = slateo_text::ToBytes(path);
    for (char& c : bytes)
        if (c == '\\')
            c = '/';
    return bytes;
}

std::wstring trim_quotes(std::wstring s) {
    while (!s.empty() && s.front() == L'"')
        s.erase(s.begin());
    while (!s.empty() && s.back() == L'"')
        s.pop_back();
    return s;
}

// One entry of the "icon" list: an optional quoted file, then an optional index.
struct IconEntry {
    bool hasFile = false;
    std::wstring file;
    int index = 0;
    bool commaAfterIndex = false;
};

IconEntry next_entry(const std::wstring& value, size_t& pos) {
    IconEntry e;
    while (pos < value.size() && (value[pos] == L' ' || value[pos] == L'\t'))
        ++pos;
    if (pos < value.size() && value[pos] == L'"') {
        const size_t close = value.find(L'"', pos + 1);
        e.hasFile = true;
        e.file = value.substr(pos + 1,
                              close == std::wstring::npos ? std::wstring::npos : close - pos - 1);
        pos = close == std::wstring::npos ? value.size() : close + 1;
    }
    const wchar_t* start = value.c_str() + pos;
    wchar_t* end = nullptr;
    const long index = std::wcstol(start, &end, 0);
    if (end != start) {
        e.index = static_cast<int>(index);
        pos += static_cast<size_t>(end - start);
        e.commaAfterIndex = pos < value.size() && value[pos] == L',';
    }
    const size_t comma = value.find(L',', pos);
    if (comma != std::wstring::npos)
        pos = comma + 1;
    else
        pos = std::min(value.find(L'"', pos), value.size());
    return e;
}

// Splits parameters as a program's command line is split: blanks separate, double quotes group
// and a backslash escapes a quote.
std::vector<std::string> split_parameters(const std::string& text) {
    std::vector<std::string> args;
    std::string current;
    bool inQuotes = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\\' && i + 1 < text.size() && text[i + 1] == '"') {
            current += '"';
            ++i;
            any = true;
        } else if (c == '"') {
            inQuotes = !inQuotes;
            any = true;
        } else if ((c == ' ' || c == '\t') && !inQuotes) {
            if (any)
                args.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        args.push_back(current);
    return args;
}

bool spawn(const std::string& program, const std::vector<std::string>& args,
           const std::string& folder, bool searchPath) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int rc =
        searchPath ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                   : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    // The item does not wait for what it started; the child is reaped when it ends.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

} // namespace

CMenuItem::CMenuItem(IProfile* profile, const wchar_t* name)
    : m_pProfile(profile), m_icons{}, m_pDescription(nullptr) {
    if (!profile)
        return;
    const wchar_t* base = profile->GetPath();
    std::wstring target = resolve(base, name ? name : L"");
    m_action = trim_quotes(read_value(profile, L"action"));
    if (!m_action.empty()) {
        m_action = resolve(base, m_action);
        target = m_action;
    }

    const std::wstring icons = read_value(profile, L"icon");
    size_t pos = 0;
    int index0 = 0;
    for (int state = 0; state < 4; ++state) {
        const IconEntry e = next_entry(icons, pos);
        const std::wstring file = e.hasFile ? resolve(base, e.file) : target;
        HICON icon = nullptr;
        switch (state) {
        case 0: {
            icon = slateo_icons::FromFile(native(file), e.index);
            index0 = e.index;
            if (icon) {
                target = file;
                break;
            }
            icon = slateo_icons::OfTarget(native(target), false);
            index0 = -1;
            if (icon)
                break;
            if (starts_with_http(target)) {
                std::string program;
                icon = slateo_icons::OfBrowser(&program);
                if (icon)
                    target = slateo_text::ToWide(program);
            } else {
                // Once more with the item's own name as the file.
                const std::wstring named = resolve(base, name ? name : L"");
                icon = slateo_icons::FromFile(native(named), 0);
                if (icon) {
                    target = named;
                    index0 = 0;
                } else {
                    icon = slateo_icons::OfTarget(native(target), false);
                }
            }
            break;
        }
        case 1:
            if (e.hasFile || e.commaAfterIndex)
                icon = slateo_icons::FromFile(native(file), e.index);
            if (!icon)
                icon = slateo_icons::DisabledLook(m_icons[0]);
            break;
        case 2:
            icon = slateo_icons::FromFile(native(file), e.commaAfterIndex ? e.index : index0);
            if (!icon)
                icon = slateo_icons::OfTarget(native(target), true);
            break;
        default:
            if (e.hasFile || pos < icons.size())
                icon = slateo_icons::FromFile(native(file), e.index);
            if (!icon)
                icon = slateo_icons::DisabledLook(m_icons[2]);
            break;
        }
        m_icons[state] = icon;
    }

    const std::wstring description = read_value(profile, L"description");
    m_pDescription = new (std::nothrow) wchar_t[description.size() + 1];
    if (m_pDescription)
        std::wcscpy(m_pDescription, description.c_str());
}

CMenuItem::~CMenuItem() {
    delete m_pProfile;
    for (HICON& icon : m_icons)
        DestroyIcon(icon);
    delete[] m_pDescription;
}

HICON CMenuItem::GetIcon(State state) {
    return state >= 0 && state < 4 ? m_icons[state] : nullptr;
}

int CMenuItem::GetDescription(wchar_t* text, int* length) {
    if (!text && !length)
        return 0;
    const wchar_t* description = m_pDescription ? m_pDescription : L"";
    const int size = static_cast<int>(std::wcslen(description));
    if (text && length) {
        const int n = std::max(0, std::min(*length, size));
        std::wmemcpy(text, description, static_cast<size_t>(n));
        *length = n;
    } else if (text) {
        std::wcscpy(text, description);
    } else {
        *length = size;
    }
    return 1;
}

CMenuItemExec::CMenuItemExec(IProfile* profile, const wchar_t* name) : CMenuItem(profile, name) {}

int CMenuItemExec::Action() {
    if (m_action.empty() || !m_pProfile)
        return 0;
    const std::string folder = native(m_pProfile->GetPath() ? m_pProfile->GetPath() : L"");
    std::string action = native(trim_quotes(read_value(m_pProfile, L"action")));
    const std::string parameters = slateo_text::ToBytes(read_value(m_pProfile, L"parameters"));
    if (starts_with_http(slateo_text::ToWide(action)))
        return spawn("xdg-open", {action}, folder, true) ? 1 : 0;
    const std::filesystem::path path = std::filesystem::path(action).is_absolute()
                                           ? std::filesystem::path(action)
                                           : std::filesystem::path(folder) / action;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return 0; // nothing there to start
    if (S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0)
        return spawn(path.string(), split_parameters(parameters), folder, false) ? 1 : 0;
    return spawn("xdg-open", {path.string()}, folder, true) ? 1 : 0;
}

int CMenuItemExec::IsActived() {
    return 0;
}

int CMenuItemExec::IsEnabled() {
    return m_action.empty() ? 0 : 1;
}

} // namespace BoardManagerInterface
