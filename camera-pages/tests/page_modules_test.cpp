#include "test_machine.h"

#include <platform/com.h>
#include <platform/com_task_mem.h>
#include <platform/km_control.h>
#include <platform/property_page.h>
#include <platform/registry.h>
#include <platform/sim_km_control.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr GUID guid(uint32_t d1, uint16_t d2, uint16_t d3, uint16_t d4, uint64_t d5) {
    return {d1,
            d2,
            d3,
            {uint8_t(d4 >> 8), uint8_t(d4), uint8_t(d5 >> 40), uint8_t(d5 >> 32), uint8_t(d5 >> 24),
             uint8_t(d5 >> 16), uint8_t(d5 >> 8), uint8_t(d5)}};
}

struct PageClass {
    const char* module;
    GUID clsid;
    const char* key;
    const char* name;
    const wchar_t* korean_title;
};

const PageClass kClasses[] = {
    {TARVEX_MODULE, guid(0x69B83261, 0x5AC2, 0x11D8, 0xADAF, 0x00065B37CF9A),
     "{69B83261-5AC2-11D8-ADAF-00065B37CF9A}", "KM704 Color Property Page", L"색상"},
    {TARVEX_MODULE, guid(0x69B83262, 0x5AC2, 0x11D8, 0xADAF, 0x00065B37CF9A),
     "{69B83262-5AC2-11D8-ADAF-00065B37CF9A}", "KM704 Custom Property Page", L"카메라"},
    {TARVEX_MODULE, guid(0x6F718050, 0x87FC, 0x11DA, 0xAE94, 0x00132045F8AC),
     "{6F718050-87FC-11DA-AE94-00132045F8AC}", "KM704 Feature Property Page", L"특수 효과"},
    {TARVEX_MODULE, guid(0x6F718053, 0x87FC, 0x11DA, 0xAE94, 0x00132045F8AC),
     "{6F718053-87FC-11DA-AE94-00132045F8AC}", "KM Pan Tilt and Zoom Property Page", L"얼굴 추적"},
    {TARVEX_MODULE, guid(0x6F718054, 0x87FC, 0x11DA, 0xAE94, 0x00132045F8AC),
     "{6F718054-87FC-11DA-AE94-00132045F8AC}", "KM Face Effect Property Page", L"얼굴 효과"},
    {TARVPAGE_MODULE, guid(0x6F832301, 0x87FC, 0x11DA, 0xAE94, 0x00132045F8AC),
     "{6F832301-87FC-11DA-AE94-00132045F8AC}", "KM Feature Property Page", L"기능"},
    {TARVPAGE_MODULE, guid(0x6F832302, 0x87FC, 0x11DA, 0xAE94, 0x00132045F8AC),
     "{6F832302-87FC-11DA-AE94-00132045F8AC}", "KM Pant & Tilt Property Page", L"얼굴 따라가기"},
    {TARVPAGE_MODULE, guid(0x6F832303, 0x87FC, 0x11DA, 0xAE94, 0x00132045F8AC),
     "{6F832303-87FC-11DA-AE94-00132045F8AC}", "KM Face Effect Property Page", L"얼굴 꾸미기"},
};

// Both language files in one folder, spelled in neither module's case.
const char* kTarvexFile = "[KMCOLORPROPERTY_1033]\nColor=Colour\n"
                          "[KMCOLORPROPERTY_1042]\nColor=색상\n"
                          "[KMCAMERAPROPERTY_1042]\nCamera=카메라\n"
                          "[KMFEATUREPROPERTY_1042]\nFeature=특수 효과\n"
                          "[KMPANTILTPROPERTY_1042]\nFace Tracking=얼굴 추적\n"
                          "[KMFaceEffectPROPERTY_1042]\nFace Effect=얼굴 효과\n";
const char* kTarvpageFile = "[KMFEATUREPROPERTY]\nFeature=기능\n"
                            "[KMPANTILTPROPERTY]\nFace Tracking=얼굴 따라가기\n"
                            "[KMFACEEFFECTPROPERTY]\nFace Effect=얼굴 꾸미기\n";

class PageModulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path folder = machine_.windows() / "twain_32" / "kM518";
        fs::create_directories(folder);
        std::ofstream(folder / "km518.lrc") << kTarvexFile;
        std::ofstream(folder / "KM518_1042.lrc") << kTarvpageFile;
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    }
    void TearDown() override { CoUninitialize(); }

    static int regsvr(std::vector<std::string> args) {
        args.insert(args.begin(), REGSVR_TOOL);
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, REGSVR_TOOL, nullptr, nullptr, argv.data(), environ) != 0)
            return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static std::string default_value(const std::string& sub) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "<missing>";
        char value[PATH_MAX] = {};
        DWORD size = sizeof value;
        const LONG error =
            RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
        RegCloseKey(key);
        return error == ERROR_SUCCESS ? value : "<no value>";
    }

    static std::wstring title_of(IPropertyPage* page) {
        PROPPAGEINFO info{};
        if (FAILED(page->GetPageInfo(&info)))
            return L"<failed>";
        std::wstring title = info.pszTitle ? info.pszTitle : L"<null>";
        CoTaskMemFree(info.pszTitle);
        EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
        return title;
    }

    // The module's own entry points, through the loader's handle of the same file.
    struct Module {
        void* handle;
        DllGetClassObjectFn get;
        HRESULT (*can_unload)();
        explicit Module(const char* path) {
            handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
            get = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
            can_unload = reinterpret_cast<HRESULT (*)()>(dlsym(handle, "DllCanUnloadNow"));
        }
        ComPtr<IPropertyPage> create(const GUID& clsid) const {
            ComPtr<IClassFactory> factory;
            ComPtr<IPropertyPage> page;
            if (SUCCEEDED(get(clsid, IID_IClassFactory, factory.put_void())))
                factory->CreateInstance(nullptr, IID_IPropertyPage, page.put_void());
            return page;
        }
    };

    page_test::TestMachine machine_;
};

// A filter without the camera's control interface.
class PlainObject final : public ComObject<IUnknown> {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
};

std::set<std::string> exported_names(const char* module) {
    std::set<std::string> names;
    const std::string command = std::string("nm -D --defined-only ") + module;
    FILE* nm = popen(command.c_str(), "r");
    if (!nm)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        names.insert(text.substr(text.rfind(' ') + 1));
    }
    pclose(nm);
    return names;
}

} // namespace

TEST_F(PageModulesTest, EachModuleExportsExactlyItsNames) {
    EXPECT_EQ(exported_names(TARVEX_MODULE),
              (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                     "DllUnregisterServer", "VFWWDMExtension"}));
    EXPECT_EQ(exported_names(TARVPAGE_MODULE),
              (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllMain",
                                     "DllRegisterServer", "DllUnregisterServer"}));
}

TEST_F(PageModulesTest, RegisteredPagesAreCreatedByClassIdAndShowTranslatedTitles) {
    // A class of someone else's that unregistering must leave alone.
    HKEY other = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{00000000-1111-2222-3333-444444444444}", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &other, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(other);

    ASSERT_EQ(regsvr({TARVEX_MODULE}), 0);
    ASSERT_EQ(regsvr({TARVPAGE_MODULE}), 0);
    for (const PageClass& c : kClasses) {
        SCOPED_TRACE(c.name);
        const std::string key = std::string("CLSID\\") + c.key;
        EXPECT_EQ(default_value(key), c.name);
        char* absolute = realpath(c.module, nullptr);
        EXPECT_EQ(default_value(key + "\\InprocServer32"), absolute);
        std::free(absolute);

        ComPtr<IPropertyPage> page;
        ASSERT_EQ(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                                   page.put_void()),
                  S_OK);
        EXPECT_EQ(title_of(page.get()), c.korean_title);
    }

    ASSERT_EQ(regsvr({"-u", TARVEX_MODULE}), 0);
    ASSERT_EQ(regsvr({"-u", TARVPAGE_MODULE}), 0);
    for (const PageClass& c : kClasses)
        EXPECT_EQ(default_value(std::string("CLSID\\") + c.key), "<missing>") << c.name;
    EXPECT_EQ(default_value("CLSID\\{00000000-1111-2222-3333-444444444444}"), "<no value>");
}

TEST_F(PageModulesTest, TitlesStayEnglishWithoutATranslation) {
    setenv("LANG", "de_DE.UTF-8", 1); // no file or section for German
    Module tarvex(TARVEX_MODULE);
    Module tarvpage(TARVPAGE_MODULE);
    EXPECT_EQ(title_of(tarvex.create(kClasses[0].clsid).get()), L"Color");
    EXPECT_EQ(title_of(tarvex.create(kClasses[3].clsid).get()), L"Face Tracking");
    EXPECT_EQ(title_of(tarvpage.create(kClasses[6].clsid).get()), L"Face Tracking");
    EXPECT_EQ(title_of(tarvpage.create(kClasses[7].clsid).get()), L"Face Effect");
    setenv("LANG", "en_US.UTF-8", 1);
    EXPECT_EQ(title_of(tarvex.create(kClasses[0].clsid).get()), L"Colour");
}

TEST_F(PageModulesTest, UnknownClassesAndWhenAModuleMayBeUnloaded) {
    for (const char* path : {TARVEX_MODULE, TARVPAGE_MODULE}) {
        SCOPED_TRACE(path);
        Module module(path);
        ASSERT_TRUE(module.get && module.can_unload);
        ComPtr<IClassFactory> factory;
        EXPECT_EQ(module.get(CLSID_KMControl, IID_IClassFactory, factory.put_void()),
                  CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(module.can_unload(), S_OK);

        const GUID& clsid =
            path == std::string(TARVEX_MODULE) ? kClasses[1].clsid : kClasses[5].clsid;
        ASSERT_EQ(module.get(clsid, IID_IClassFactory, factory.put_void()), S_OK);
        ComPtr<IPropertyPage> page;
        ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPropertyPage, page.put_void()), S_OK);
        factory.reset();
        EXPECT_EQ(module.can_unload(), S_FALSE) << "a page lives";
        page.reset();
        EXPECT_EQ(module.can_unload(), S_OK);

        ASSERT_EQ(module.get(clsid, IID_IClassFactory, factory.put_void()), S_OK);
        factory->LockServer(TRUE);
        factory.reset();
        EXPECT_EQ(module.can_unload(), S_FALSE) << "a lock lives";
        ASSERT_EQ(module.get(clsid, IID_IClassFactory, factory.put_void()), S_OK);
        factory->LockServer(FALSE);
        factory.reset();
        EXPECT_EQ(module.can_unload(), S_OK);
    }
}

TEST_F(PageModulesTest, OlderPagesRefuseAFilterWithoutTheControlInterface) {
    Module tarvex(TARVEX_MODULE);
    ComPtr<SimKMControl> camera(new SimKMControl);
    ComPtr<PlainObject> plain(new PlainObject);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ComPtr<IPropertyPage> page = tarvex.create(kClasses[i].clsid);
        ASSERT_TRUE(page);
        IUnknown* none = nullptr;
        EXPECT_EQ(page->SetObjects(1, &none), E_POINTER);
        IUnknown* filter = plain.get();
        EXPECT_EQ(page->SetObjects(1, &filter), E_NOINTERFACE);
        EXPECT_EQ(page->SetObjects(0, nullptr), E_UNEXPECTED);
        filter = static_cast<IKMControl*>(camera.get());
        EXPECT_EQ(page->SetObjects(1, &filter), S_OK);
        EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
        EXPECT_EQ(page->SetObjects(0, nullptr), E_UNEXPECTED);
    }
    EXPECT_TRUE(camera->log().empty()) << "connecting sends nothing";
}

TEST_F(PageModulesTest, NewerPagesReadTheEffectOnceAndStayInertWithoutTheInterface) {
    Module tarvpage(TARVPAGE_MODULE);
    ComPtr<SimKMControl> camera(new SimKMControl);
    camera->set_capability_bits(0x30);
    camera->set_value(KMPROP_EFFECT, 0x10106045);
    ComPtr<PlainObject> plain(new PlainObject);
    ComPtr<IPropertyPage> feature = tarvpage.create(kClasses[5].clsid);
    ComPtr<IPropertyPage> pan_tilt = tarvpage.create(kClasses[6].clsid);
    ComPtr<IPropertyPage> face = tarvpage.create(kClasses[7].clsid);
    ASSERT_TRUE(feature && pan_tilt && face);

    IUnknown* none = nullptr;
    EXPECT_EQ(feature->SetObjects(1, &none), E_POINTER);
    IUnknown* filter = plain.get();
    EXPECT_EQ(feature->SetObjects(1, &filter), S_OK) << "shown, but inert";
    EXPECT_EQ(feature->SetObjects(0, nullptr), S_OK);

    filter = static_cast<IKMControl*>(camera.get());
    EXPECT_EQ(feature->SetObjects(1, &filter), S_OK);
    EXPECT_EQ(pan_tilt->SetObjects(1, &filter), S_OK);
    EXPECT_EQ(face->SetObjects(1, &filter), S_OK);
    const auto log = camera->log();
    ASSERT_EQ(log.size(), 1u) << "only the first page reads the effect";
    EXPECT_EQ(log[0].Operation, kKMControlGet);
    EXPECT_EQ(log[0].PropertyId, uint32_t(KMPROP_EFFECT));
    EXPECT_EQ(log[0].Param, 0);
    EXPECT_EQ(face->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(face->SetObjects(0, nullptr), S_OK);
}
