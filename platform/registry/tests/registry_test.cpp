#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qk318-registry-XXXXXX";
        root_ = mkdtemp(tmpl);
        setenv("QK318_REGISTRY_DIR", root_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("QK318_REGISTRY_DIR");
        fs::remove_all(root_);
    }

    static HKEY create(HKEY parent, const char* path, REGSAM sam = KEY_ALL_ACCESS) {
        HKEY key = nullptr;
        EXPECT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(parent, path, 0, nullptr, 0, sam, nullptr, &key, nullptr));
        return key;
    }
    static void set_string(HKEY key, const char* name, const std::string& text) {
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                 static_cast<DWORD>(text.size() + 1)));
    }
    static std::string get_string(HKEY key, const char* name) {
        DWORD type = 0, size = 0;
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, name, nullptr, &type, nullptr, &size));
        std::string buf(size, '\0');
        EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, name, nullptr, &type,
                                                  reinterpret_cast<BYTE*>(buf.data()), &size));
        EXPECT_EQ(DWORD(REG_SZ), type);
        return buf.c_str();
    }

    std::string root_;
};

TEST_F(RegistryTest, ValuesSurviveReopeningAndIgnoreCase) {
    HKEY key = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\ORVANTEK\\QK318");
    set_string(key, "InstallPath", "C:\\Program Files\\QK318");
    DWORD top = 1;
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "IS_TOOLBAR_TOP", 0, REG_DWORD,
                                            reinterpret_cast<BYTE*>(&top), sizeof top));
    set_string(key, nullptr, "default value");
    RegCloseKey(key);

    HKEY again = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\orvantek\\qk318", 0, KEY_READ, &again));
    EXPECT_EQ("C:\\Program Files\\QK318", get_string(again, "installpath"));
    EXPECT_EQ("default value", get_string(again, ""));
    DWORD value = 0, size = sizeof value, type = 0;
    EXPECT_EQ(ERROR_SUCCESS, RegQueryValueExA(again, "IS_TOOLBAR_TOP", nullptr, &type,
                                              reinterpret_cast<BYTE*>(&value), &size));
    EXPECT_EQ(DWORD(REG_DWORD), type);
    EXPECT_EQ(1u, value);
    RegCloseKey(again);
}

TEST_F(RegistryTest, QueryReportsSizesAndMissingValues) {
    HKEY key = create(HKEY_CURRENT_USER, "Test");
    set_string(key, "Name", "twelve chars");
    char small[4];
    DWORD size = sizeof small;
    EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key, "Name", nullptr, nullptr,
                                                reinterpret_cast<BYTE*>(small), &size));
    EXPECT_EQ(13u, size);
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegQueryValueExA(key, "Other", nullptr, nullptr, nullptr, &size));
    HKEY missing = nullptr;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              RegOpenKeyExA(HKEY_CURRENT_USER, "Nope", 0, KEY_READ, &missing));
    EXPECT_EQ(nullptr, missing);
    RegCloseKey(key);
}

TEST_F(RegistryTest, EnumeratesKeysAndValuesInOrder) {
    HKEY key = create(HKEY_CLASSES_ROOT, "CLSID");
    for (const char* name : {"{B}", "{a}", ".nvp", "with/slash"}) {
        RegCloseKey(create(key, name));
    }
    std::vector<std::string> names;
    char name[64];
    for (DWORD i = 0;; ++i) {
        DWORD size = sizeof name;
        LONG rc = RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(ERROR_SUCCESS, rc);
        EXPECT_EQ(std::strlen(name), size);
        names.push_back(name);
    }
    EXPECT_EQ((std::vector<std::string>{".nvp", "with/slash", "{a}", "{B}"}), names);

    set_string(key, "first", "1");
    set_string(key, "second", "2");
    DWORD size = 2;
    EXPECT_EQ(ERROR_MORE_DATA,
              RegEnumValueA(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr));
    size = sizeof name;
    ASSERT_EQ(ERROR_SUCCESS,
              RegEnumValueA(key, 1, name, &size, nullptr, nullptr, nullptr, nullptr));
    EXPECT_STREQ("second", name);
    size = sizeof name;
    EXPECT_EQ(ERROR_NO_MORE_ITEMS,
              RegEnumValueA(key, 2, name, &size, nullptr, nullptr, nullptr, nullptr));
    RegCloseKey(key);
}

TEST_F(RegistryTest, DeletingKeysAndValues) {
    HKEY key = create(HKEY_LOCAL_MACHINE, "A\\B\\C");
    RegCloseKey(key);
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "A\\B")); // has a sub-key
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "A\\B\\C"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "A\\B"));
    RegCloseKey(create(HKEY_LOCAL_MACHINE, "A\\X\\Y"));
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeA(HKEY_LOCAL_MACHINE, "A"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteKeyA(HKEY_LOCAL_MACHINE, "A"));

    key = create(HKEY_LOCAL_MACHINE, "V");
    set_string(key, "gone", "x");
    set_string(key, "kept", "y");
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "GONE"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(key, "gone"));
    EXPECT_EQ("y", get_string(key, "kept"));
    RegCloseKey(key);
}

TEST_F(RegistryTest, ReadOnlyKeysRefuseWrites) {
    RegCloseKey(create(HKEY_LOCAL_MACHINE, "RO"));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_LOCAL_MACHINE, "RO", 0, KEY_READ, &key));
    BYTE b = 1;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegSetValueExA(key, "v", 0, REG_BINARY, &b, 1));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteValueA(key, "v"));
    HKEY child = nullptr;
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegCreateKeyExA(key, "child", 0, nullptr, 0, KEY_ALL_ACCESS,
                                                   nullptr, &child, nullptr));
    RegCloseKey(key);
}

TEST_F(RegistryTest, BinaryValuesKeepEveryByteAndOtherProcessesSeeThem) {
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    HKEY key = create(HKEY_LOCAL_MACHINE, "Bin");
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "all bytes \n\t", 0, REG_BINARY,
                                            reinterpret_cast<const BYTE*>(bytes.data()), 256));
    RegCloseKey(key);

    pid_t pid = fork();
    if (pid == 0) {
        HKEY k = nullptr;
        std::string got(256, '\0');
        DWORD size = 256;
        bool ok = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Bin", 0, KEY_READ, &k) == ERROR_SUCCESS &&
                  RegQueryValueExA(k, "all bytes \n\t", nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(got.data()), &size) == ERROR_SUCCESS &&
                  size == 256 && got == bytes;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(RegistryTest, BadHandlesAreRefused) {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegOpenKeyExA(nullptr, "x", 0, KEY_READ, &key));
    EXPECT_EQ(ERROR_INVALID_PARAMETER,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE, "x", 0, KEY_READ, nullptr));
    EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(nullptr));
    EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteTreeA(HKEY_LOCAL_MACHINE, ""));
}

} // namespace
