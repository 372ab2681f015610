#include "platform/kernel/io.h"
#include "platform/kernel/kernel_test_fixture.h"
#include "platform/kernel/wdm.h"
#include "platform/registry.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace {

using ZwRegistryTest = KernelTest;
using ZwFileTest = KernelTest;

HANDLE CreateKey(const std::string& path, HANDLE root = nullptr) {
    KString name(path);
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, name.get(), OBJ_CASE_INSENSITIVE, root, nullptr);
    HANDLE key = nullptr;
    ULONG disposition = 0;
    EXPECT_EQ(STATUS_SUCCESS, ZwCreateKey(&key, KEY_ALL_ACCESS, &oa, 0, nullptr, 0, &disposition));
    return key;
}

NTSTATUS Query(HANDLE key, const std::string& value, std::vector<UCHAR>* buffer, ULONG* needed) {
    KString name(value);
    return ZwQueryValueKey(key, name.get(), KeyValuePartialInformation, buffer->data(),
                           static_cast<ULONG>(buffer->size()), needed);
}

TEST_F(ZwRegistryTest, ValuesRoundTripThroughTheProgramsRegistry) {
    HANDLE key = CreateKey("\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control\\Class\\0000");
    HANDLE settings = CreateKey("Settings", key);
    ULONG dword = 2;
    KString is_xp("IsWinXpSp2");
    ASSERT_EQ(STATUS_SUCCESS, ZwSetValueKey(settings, is_xp.get(), 0, REG_DWORD, &dword, 4));
    std::u16string text = u"Service Pack 2";
    KString csd("CSDVersion");
    ASSERT_EQ(STATUS_SUCCESS, ZwSetValueKey(settings, csd.get(), 0, REG_SZ, text.data(),
                                            static_cast<ULONG>(text.size() * 2 + 2)));

    // The program sees the same values (text as UTF-8).
    HKEY program;
    ASSERT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "SYSTEM\\CurrentControlSet\\Control\\Class\\0000\\Settings", 0,
                            KEY_READ, &program));
    char narrow[64] = {};
    DWORD size = sizeof narrow, type = 0;
    ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(program, "CSDVersion", nullptr, &type,
                                              reinterpret_cast<BYTE*>(narrow), &size));
    EXPECT_STREQ("Service Pack 2", narrow);
    RegCloseKey(program);

    std::vector<UCHAR> buffer(64);
    ULONG needed = 0;
    ASSERT_EQ(STATUS_SUCCESS, Query(settings, "IsWinXpSp2", &buffer, &needed));
    auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer.data());
    EXPECT_EQ(ULONG(REG_DWORD), info->Type);
    EXPECT_EQ(4u, info->DataLength);
    EXPECT_EQ(2u, *reinterpret_cast<ULONG*>(info->Data));

    ASSERT_EQ(STATUS_SUCCESS, Query(settings, "CSDVersion", &buffer, &needed));
    EXPECT_EQ(ULONG(REG_SZ), info->Type);
    EXPECT_EQ(std::u16string(u"Service Pack 2"),
              std::u16string(reinterpret_cast<char16_t*>(info->Data)));

    // Too small for the data: the header is filled and the size needed is given.
    std::vector<UCHAR> small(14);
    EXPECT_EQ(STATUS_BUFFER_OVERFLOW, Query(settings, "CSDVersion", &small, &needed));
    EXPECT_EQ(12u + 30u, needed);
    std::vector<UCHAR> tiny(4);
    EXPECT_EQ(STATUS_BUFFER_TOO_SMALL, Query(settings, "CSDVersion", &tiny, &needed));
    EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, Query(settings, "Missing", &buffer, &needed));

    EXPECT_EQ(STATUS_SUCCESS, ZwClose(settings));
    EXPECT_EQ(STATUS_SUCCESS, ZwClose(key));
    EXPECT_EQ(STATUS_INVALID_HANDLE, ZwClose(key));
}

TEST_F(ZwRegistryTest, UserRootAndMissingKeys) {
    HKEY program;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_USERS, ".DEFAULT\\Control Panel\\International", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &program, nullptr));
    RegSetValueExA(program, "Locale", 0, REG_SZ, reinterpret_cast<const BYTE*>("00000407"), 9);
    RegCloseKey(program);

    KString name("\\Registry\\User\\.DEFAULT\\Control Panel\\International");
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, name.get(), OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    HANDLE key;
    ASSERT_EQ(STATUS_SUCCESS, ZwOpenKey(&key, KEY_READ, &oa));
    std::vector<UCHAR> buffer(64);
    ULONG needed;
    ASSERT_EQ(STATUS_SUCCESS, Query(key, "Locale", &buffer, &needed));
    auto* info = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer.data());
    UNICODE_STRING text{static_cast<USHORT>(info->DataLength - 2),
                        static_cast<USHORT>(info->DataLength), reinterpret_cast<PWSTR>(info->Data)};
    ULONG lcid = 0;
    EXPECT_EQ(STATUS_SUCCESS, RtlUnicodeStringToInteger(&text, 16, &lcid));
    EXPECT_EQ(0x407u, lcid);
    ZwClose(key);

    KString missing("\\Registry\\Machine\\SOFTWARE\\Nobody");
    InitializeObjectAttributes(&oa, missing.get(), OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND, ZwOpenKey(&key, KEY_READ, &oa));
    KString elsewhere("\\Device\\Something");
    InitializeObjectAttributes(&oa, elsewhere.get(), OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    EXPECT_EQ(STATUS_OBJECT_PATH_NOT_FOUND, ZwOpenKey(&key, KEY_READ, &oa));
}

TEST_F(ZwRegistryTest, DeviceKeysAndInterfaces) {
    DRIVER_OBJECT driver{};
    DEVICE_OBJECT pdo{};
    pdo.DriverObject = &driver;
    pdo.DriverKeyPath = "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6}\\0003";
    HANDLE key;
    ASSERT_EQ(STATUS_SUCCESS,
              IoOpenDeviceRegistryKey(&pdo, PLUGPLAY_REGKEY_DRIVER, KEY_ALL_ACCESS, &key));
    // The device's number comes from its key's own name.
    std::vector<uint8_t> info(64);
    ULONG needed = 0;
    ASSERT_EQ(STATUS_SUCCESS, ZwQueryKey(key, KeyBasicInformation, info.data(),
                                         static_cast<ULONG>(info.size()), &needed));
    auto* basic = reinterpret_cast<PKEY_BASIC_INFORMATION>(info.data());
    EXPECT_EQ(std::u16string(u"0003"), std::u16string(basic->Name, basic->NameLength / 2));
    EXPECT_EQ(STATUS_BUFFER_OVERFLOW, ZwQueryKey(key, KeyNameInformation, info.data(), 8, &needed));
    std::vector<uint8_t> full(needed);
    ASSERT_EQ(STATUS_SUCCESS, ZwQueryKey(key, KeyNameInformation, full.data(), needed, &needed));
    auto* name_info = reinterpret_cast<PKEY_NAME_INFORMATION>(full.data());
    EXPECT_EQ(
        std::u16string(
            u"\\Registry\\Machine\\SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6}\\0003"),
        std::u16string(name_info->Name, name_info->NameLength / 2));

    HANDLE settings = CreateKey("Settings", key);
    ULONG one = 1;
    KString name("SSEnable");
    ASSERT_EQ(STATUS_SUCCESS, ZwSetValueKey(settings, name.get(), 0, REG_DWORD, &one, 4));
    ZwClose(settings);
    ZwClose(key);
    HKEY program;
    EXPECT_EQ(ERROR_SUCCESS,
              RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "SYSTEM\\CurrentControlSet\\Control\\Class\\{6BDD1FC6}\\0003\\Settings",
                            0, KEY_READ, &program));
    RegCloseKey(program);
    EXPECT_EQ(STATUS_INVALID_PARAMETER,
              IoOpenDeviceRegistryKey(&pdo, PLUGPLAY_REGKEY_DEVICE, KEY_READ, &key));

    const GUID capture = {
        0x6BDD1FC6, 0x810F, 0x11D0, {0xBE, 0xC7, 0x08, 0x00, 0x2B, 0xE2, 0x09, 0x2F}};
    UNICODE_STRING link{};
    ASSERT_EQ(STATUS_SUCCESS, IoRegisterDeviceInterface(&pdo, &capture, nullptr, &link));
    std::u16string text(link.Buffer, link.Length / 2);
    EXPECT_NE(std::u16string::npos, text.find(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}"));
    EXPECT_FALSE(kernel_host::DeviceInterfaceEnabled(text));
    EXPECT_EQ(STATUS_SUCCESS, IoSetDeviceInterfaceState(&link, TRUE));
    EXPECT_TRUE(kernel_host::DeviceInterfaceEnabled(text));
    EXPECT_EQ(STATUS_SUCCESS, IoSetDeviceInterfaceState(&link, FALSE));
    EXPECT_FALSE(kernel_host::DeviceInterfaceEnabled(text));
    RtlFreeUnicodeString(&link);
}

NTSTATUS Open(const std::string& path, ULONG disposition, ACCESS_MASK access, HANDLE* file) {
    KString name(path);
    OBJECT_ATTRIBUTES oa;
    InitializeObjectAttributes(&oa, name.get(), OBJ_CASE_INSENSITIVE, nullptr, nullptr);
    IO_STATUS_BLOCK io{};
    return ZwCreateFile(file, access | SYNCHRONIZE, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL, 0,
                        disposition, FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
}

TEST_F(ZwFileTest, FilesLiveUnderTheSystemRootFolder) {
    std::filesystem::create_directories(SystemRootFolder() + "/System32");
    {
        std::ofstream out(SystemRootFolder() + "/System32/VGA.raw", std::ios::binary);
        out << "0123456789";
    }
    HANDLE file;
    ASSERT_EQ(STATUS_SUCCESS,
              Open("\\SystemRoot\\system32\\vga.RAW", FILE_OPEN, GENERIC_READ, &file));
    char buffer[8] = {};
    IO_STATUS_BLOCK io{};
    LARGE_INTEGER offset;
    offset.QuadPart = 4;
    ASSERT_EQ(STATUS_SUCCESS,
              ZwReadFile(file, nullptr, nullptr, nullptr, &io, buffer, 4, &offset, nullptr));
    EXPECT_EQ(4u, io.Information);
    EXPECT_EQ(std::string("4567"), std::string(buffer, 4));
    ASSERT_EQ(STATUS_SUCCESS,
              ZwReadFile(file, nullptr, nullptr, nullptr, &io, buffer, 8, nullptr, nullptr));
    EXPECT_EQ(2u, io.Information);
    EXPECT_EQ(STATUS_END_OF_FILE,
              ZwReadFile(file, nullptr, nullptr, nullptr, &io, buffer, 8, nullptr, nullptr));
    ZwClose(file);

    std::filesystem::create_directories(SystemRootFolder() + "/Temp");
    ASSERT_EQ(STATUS_SUCCESS,
              Open("\\SystemRoot\\Temp\\0000002A.raw", FILE_OVERWRITE_IF, GENERIC_WRITE, &file));
    char data[3] = {1, 2, 3};
    ASSERT_EQ(STATUS_SUCCESS,
              ZwWriteFile(file, nullptr, nullptr, nullptr, &io, data, 3, nullptr, nullptr));
    ZwClose(file);
    EXPECT_EQ(3u, std::filesystem::file_size(SystemRootFolder() + "/Temp/0000002A.raw"));

    EXPECT_EQ(STATUS_OBJECT_NAME_NOT_FOUND,
              Open("\\SystemRoot\\System32\\none.raw", FILE_OPEN, GENERIC_READ, &file));
    EXPECT_EQ(STATUS_OBJECT_PATH_NOT_FOUND,
              Open("\\SystemRoot\\NoFolder\\x.raw", FILE_OVERWRITE_IF, GENERIC_WRITE, &file));
    EXPECT_EQ(STATUS_OBJECT_PATH_NOT_FOUND,
              Open("\\??\\C:\\x.raw", FILE_OPEN, GENERIC_READ, &file));
    EXPECT_EQ(STATUS_OBJECT_PATH_NOT_FOUND,
              Open("\\SystemRoot\\..\\x.raw", FILE_OPEN, GENERIC_READ, &file));
}

} // namespace
