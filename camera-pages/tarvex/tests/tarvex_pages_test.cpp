#include "tarvex_pages.h"

#include <platform/com_task_mem.h>
#include <platform/registry.h>
#include <platform/sim_km_control.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct KoreanLanguageFile {
    std::string root;
    KoreanLanguageFile() {
        std::string pattern = "/tmp/tarvex_pages_XXXXXX";
        root = mkdtemp(pattern.data());
        setenv("QK318_WINDOWS_DIR", root.c_str(), 1);
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "ko_KR.UTF-8", 1);
        fs::create_directories(root + "/TWAIN_32/KM518");
        std::ofstream(root + "/TWAIN_32/KM518/KM518.LRC")
            << "[KMFEATUREPROPERTY_1042]\nFeature=특수 효과\nDemo=시연\nStop=멈춤\n";
    }
    ~KoreanLanguageFile() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

ComPtr<IPropertyPage> make(IUnknown* (*create)(IUnknown*, HRESULT*)) {
    HRESULT hr = E_FAIL;
    IUnknown* page = create(nullptr, &hr);
    EXPECT_EQ(hr, S_OK);
    ComPtr<IUnknown> owned(page);
    ComPtr<IPropertyPage> result;
    if (page)
        page->QueryInterface(IID_IPropertyPage, result.put_void());
    return result;
}

} // namespace

TEST(TarvexPagesTest, CreationTranslatesModuleTextsAndRecordsEffectPages) {
    KoreanLanguageFile language;
    ComPtr<IPropertyPage> feature = make(tarvex::CreateFeaturePage);
    ASSERT_TRUE(feature);
    EXPECT_EQ(tarvex::State().title[int(tarvex::PageKind::Feature)], "특수 효과");
    EXPECT_EQ(tarvex::State().demo_text, "시연");
    EXPECT_EQ(tarvex::State().stop_text, "멈춤");
    EXPECT_EQ(static_cast<IPropertyPage*>(tarvex::State().feature_page), feature.get());

    // The newest page of a kind is the one recorded, and a page that goes takes its record along.
    ComPtr<IPropertyPage> second = make(tarvex::CreateFeaturePage);
    EXPECT_EQ(static_cast<IPropertyPage*>(tarvex::State().feature_page), second.get());
    second.reset();
    EXPECT_EQ(tarvex::State().feature_page, nullptr);
    feature.reset();
    EXPECT_EQ(tarvex::State().feature_page, nullptr);

    ComPtr<IPropertyPage> color = make(tarvex::CreateColorPage);
    ComPtr<IPropertyPage> tracking = make(tarvex::CreateFaceTrackingPage);
    ComPtr<IPropertyPage> face = make(tarvex::CreateFaceEffectPage);
    EXPECT_EQ(static_cast<IPropertyPage*>(tarvex::State().face_tracking_page), tracking.get());
    EXPECT_EQ(static_cast<IPropertyPage*>(tarvex::State().face_effect_page), face.get());
    EXPECT_EQ(tarvex::Server().live_objects(), 3);
    color.reset();
    tracking.reset();
    face.reset();
    EXPECT_EQ(tarvex::Server().live_objects(), 0);

    HRESULT hr = S_OK;
    ComPtr<SimKMControl> outer(new SimKMControl);
    EXPECT_EQ(tarvex::CreateColorPage(static_cast<IKMControl*>(outer.get()), &hr), nullptr);
    EXPECT_EQ(hr, CLASS_E_NOAGGREGATION);
}

TEST(TarvexPagesTest, PropertyPageContract) {
    KoreanLanguageFile language;
    ComPtr<IPropertyPage> page = make(tarvex::CreateCameraPage);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetPageInfo(nullptr), E_POINTER);
    PROPPAGEINFO info{};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_STREQ(info.pszTitle, L"Camera"); // no section for this page in the file
    EXPECT_EQ(info.pszHelpFile, nullptr);
    CoTaskMemFree(info.pszTitle);

    ComPtr<SimKMControl> camera(new SimKMControl);
    IUnknown* two[2] = {static_cast<IKMControl*>(camera.get()),
                        static_cast<IKMControl*>(camera.get())};
    EXPECT_EQ(page->SetObjects(2, two), E_UNEXPECTED);
    EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
    EXPECT_EQ(page->SetObjects(1, two), S_OK);

    // The page's own record reaches the control as it was filled.
    auto* pages = static_cast<tarvex::Page*>(page.get());
    EXPECT_TRUE(pages->connected());
    pages->record() = KMControlCommand{kKMControlGet, KMPROP_FRAME_WIDTH, 0, 0, 0, {}};
    EXPECT_TRUE(pages->send());
    EXPECT_EQ(pages->record().Value, 640);
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_FALSE(pages->send());
    EXPECT_EQ(camera->log().size(), 1u);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
}

namespace {

// A device entry of the machine's registry.
void AddDevice(const std::string& instance, const char* service, const char* filters,
               DWORD filters_size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE,
                              ("SYSTEM\\CurrentControlSet\\Enum\\" + instance).c_str(), 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "Service", 0, REG_SZ, reinterpret_cast<const BYTE*>(service),
                   DWORD(std::strlen(service) + 1));
    if (filters)
        RegSetValueExA(key, "UpperFilters", 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(filters),
                       filters_size);
    RegCloseKey(key);
}

} // namespace

TEST(TarvexPagesTest, DeviceFilterCheckReadsTheFirstDeviceOfTheService) {
    KoreanLanguageFile machine;
    setenv("QK318_REGISTRY_DIR", (machine.root + "/registry").c_str(), 1);
    EXPECT_EQ(tarvex::DeviceFilterCheck("usbkm520", false), -1) << "no device list at all";
    AddDevice("USB\\VID_1\\1", "usbvideo", "Other\0", 7);
    EXPECT_EQ(tarvex::DeviceFilterCheck("usbkm520", false), -1) << "no device of the service";
    // Present but empty: the property can be read, the older systems' value is empty.
    AddDevice("USB\\VID_2\\1", "USBKM520", "\0", 2);
    EXPECT_EQ(tarvex::DeviceFilterCheck("usbkm520", false), 1);
    EXPECT_EQ(tarvex::DeviceFilterCheck("usbkm520", true), 0);
    // A later device of the service does not count.
    AddDevice("USB\\VID_3\\1", "usbkm520", nullptr, 0);
    EXPECT_EQ(tarvex::DeviceFilterCheck("usbkm520", false), 1);
    AddDevice("USB\\VID_2\\1", "usbkm520", "KMFilter\0", 10);
    EXPECT_EQ(tarvex::DeviceFilterCheck("usbkm520", true), 1);
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_2");
    EXPECT_EQ(tarvex::DeviceFilterCheck("usbkm520", false), 0) << "the one left has none";
}
