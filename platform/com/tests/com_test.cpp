#include "sample_server.h"
#include "server_registration.h"

#include <platform/com.h>
#include <platform/registry.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

RegistryFolder g_registry_folder("com_test_registry");

// {0F0E0D0C-0B0A-0908-0706-050403020100}
constexpr CLSID kUnregistered = {
    0x0F0E0D0C, 0x0B0A, 0x0908, {0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00}};
constexpr CLSID kMissingLibrary = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};
constexpr CLSID kNoEntryPoint = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x56}};
// Registered to the test server, which does not serve it.
constexpr CLSID kNotServed = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x57}};

class Com : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        register_server(CLSID_TestCounter, COM_TEST_SERVER);
        register_server(kNotServed, COM_TEST_SERVER);
        register_server(kMissingLibrary, std::string(COM_TEST_SERVER) + ".absent");
        register_server(kNoEntryPoint, COM_NO_ENTRY_SERVER);
    }
    void SetUp() override { ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK); }
    void TearDown() override { CoUninitialize(); }
};

TEST(ComGuid, RegistrySpellingAndEquality) {
    char text[39];
    EXPECT_EQ(StringFromGUID2A(CLSID_TestCounter, text, sizeof text), 39);
    EXPECT_STREQ(text, "{6B1F7C52-0D4E-4A31-9C2E-5A7D3E91B804}");
    EXPECT_EQ(StringFromGUID2A(IID_IClassFactory, text, sizeof text), 39);
    EXPECT_STREQ(text, "{00000001-0000-0000-C000-000000000046}");
    EXPECT_EQ(StringFromGUID2A(IID_IUnknown, text, 38), 0) << "no room for the terminator";

    EXPECT_TRUE(IsEqualGUID(CLSID_TestCounter, CLSID_TestCounter));
    EXPECT_FALSE(IsEqualIID(IID_IUnknown, IID_IClassFactory));
    EXPECT_FALSE(IsEqualCLSID(kNoEntryPoint, kNotServed)) << "differ in the last byte only";
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
    EXPECT_EQ(static_cast<uint32_t>(REGDB_E_CLASSNOTREG), 0x80040154u);
    EXPECT_EQ(static_cast<uint32_t>(RPC_E_CHANGED_MODE), 0x80010106u);
}

TEST(ComInitialize, CountsPerThreadAndKeepsTheMode) {
    void* ppv = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown, &ppv),
              CO_E_NOTINITIALIZED);
    EXPECT_EQ(CoInitializeEx(reinterpret_cast<void*>(1), COINIT_MULTITHREADED), E_INVALIDARG);

    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);

    // Another thread has a count of its own.
    HRESULT other_before = S_OK, other_init = E_FAIL;
    std::thread([&] {
        void* p = nullptr;
        other_before = CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown, &p);
        other_init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
    }).join();
    EXPECT_EQ(other_before, CO_E_NOTINITIALIZED);
    EXPECT_EQ(other_init, S_OK);

    // Two successful initialisations need two uninitialisations; the changed-mode call none.
    CoUninitialize();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    CoUninitialize(); // unbalanced: ignored
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();

    // The short form asks for an apartment.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    CoUninitialize();
}

TEST_F(Com, CreatesServedObjectsWithReferenceCounting) {
    ComPtr<ITestCounter> a;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ITestCounter,
                               a.put_void()),
              S_OK);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Increment(), 1u);
    EXPECT_EQ(a->Increment(), 2u);
    EXPECT_EQ(a->LiveObjects(), 1u);

    ComPtr<ITestCounter> b;
    ASSERT_EQ(
        CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_ITestCounter, b.put_void()),
        S_OK);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(b->Increment(), 1u) << "each instance has its own state";
    EXPECT_EQ(a->LiveObjects(), 2u);

    // Interfaces of one object: IUnknown, the class's own, and a refusal for others.
    ComPtr<IUnknown> unknown;
    EXPECT_EQ(a->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(a->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    EXPECT_EQ(a->AddRef(), 3u) << "creator, the IUnknown reference, this one";
    EXPECT_EQ(a->Release(), 2u);
    unknown.reset();
    b.reset();
    EXPECT_EQ(a->LiveObjects(), 1u) << "the last release deletes the object";
    ITestCounter* raw = a.detach();
    EXPECT_EQ(raw->Release(), 0u);
}

TEST_F(Com, ClassFactoryThroughCoGetClassObject) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               factory.put_void()),
              S_OK);
    ComPtr<ITestCounter> counter;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_ITestCounter, counter.put_void()), S_OK);
    EXPECT_EQ(counter->Increment(), 1u);
}

TEST_F(Com, FailuresLeaveTheOutPointerNull) {
    ComPtr<ITestCounter> outer;
    ASSERT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_ITestCounter,
                               outer.put_void()),
              S_OK);
    const struct {
        const char* what;
        CLSID clsid;
        IUnknown* outer;
        DWORD context;
        IID iid;
        HRESULT expected;
    } cases[] = {
        {"unregistered class", kUnregistered, nullptr, CLSCTX_ALL, IID_IUnknown,
         REGDB_E_CLASSNOTREG},
        {"no in-process context", CLSID_TestCounter, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
         REGDB_E_CLASSNOTREG},
        {"library file missing", kMissingLibrary, nullptr, CLSCTX_ALL, IID_IUnknown,
         CO_E_DLLNOTFOUND},
        {"library without entry point", kNoEntryPoint, nullptr, CLSCTX_ALL, IID_IUnknown,
         CO_E_ERRORINDLL},
        {"server does not serve the class", kNotServed, nullptr, CLSCTX_ALL, IID_IUnknown,
         CLASS_E_CLASSNOTAVAILABLE},
        {"interface not offered", CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IClassFactory,
         E_NOINTERFACE},
        {"aggregation refused", CLSID_TestCounter, outer.get(), CLSCTX_ALL, IID_IUnknown,
         CLASS_E_NOAGGREGATION},
    };
    for (const auto& c : cases) {
        void* ppv = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, c.iid, &ppv), c.expected) << c.what;
        EXPECT_EQ(ppv, nullptr) << c.what;
    }
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr),
              E_POINTER);
    EXPECT_EQ(outer->LiveObjects(), 1u) << "no failed creation leaves an object behind";
}

} // namespace
