// The program's profile in the registry: HKEY_CURRENT_USER\Software\<company>\<program>, with
// sections as sub-keys, and the list of recently opened files kept there.
#pragma once

#include <platform/ui/win_ui.h>

#include <string>
#include <vector>

namespace ui {

class PLATFORM_UI_API Profile {
public:
    Profile(std::string company, std::string program = "QK318");

    // "Software\<company>\<program>", under HKEY_CURRENT_USER.
    const std::string& KeyPath() const { return _key; }

    // An empty section names the program's key itself.
    std::string GetString(const std::string& section, const std::string& entry,
                          const std::string& fallback = {}) const;
    bool WriteString(const std::string& section, const std::string& entry,
                     const std::string& value);
    int GetInt(const std::string& section, const std::string& entry, int fallback = 0) const;
    bool WriteInt(const std::string& section, const std::string& entry, int value);
    bool DeleteEntry(const std::string& section, const std::string& entry);

private:
    std::string path_of(const std::string& section) const;
    std::string _key;
};

// Most recent first, at most `capacity` entries, each path once (compared without regard to case).
// Every change is written to the profile at once, under "Recent File List" as File1, File2, ...
class PLATFORM_UI_API RecentFileList {
public:
    static constexpr const char* kSection = "Recent File List";

    RecentFileList(Profile& profile, int capacity = 10);

    void Read();
    void Add(const std::string& path);
    // Removes entry `index` (0 is the most recent); out-of-range indices change nothing.
    void Remove(int index);
    int Size() const { return int(_paths.size()); }
    int Capacity() const { return _capacity; }
    const std::string& operator[](int index) const { return _paths.at(size_t(index)); }
    const std::vector<std::string>& Paths() const { return _paths; }
    // Entry `index` as a menu shows it: the native path (native_path.h).
    std::string DisplayName(int index) const;

private:
    void write();
    Profile& _profile;
    int _capacity;
    std::vector<std::string> _paths;
};

} // namespace ui
