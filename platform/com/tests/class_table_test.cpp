#include <platform/com.h>
#include <platform/com_classes.h>

#include <gtest/gtest.h>

namespace {

// {A1B2C3D4-0001-0002-0304-050607080910}
constexpr CLSID kLocalClass = {
    0xA1B2C3D4, 0x0001, 0x0002, {0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x10}};
// {C0FFEE00-1234-5678-9ABC-DEF012345678}
constexpr IID IID_ITag = {
    0xC0FFEE00, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};

struct ITag : IUnknown {
    virtual int Tag() = 0;

protected:
    ~ITag() = default;
};

class Tagged : public ComObject<ITag> {
public:
    explicit Tagged(int tag) : tag_(tag) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_ITag) {
            AddRef();
            *ppv = static_cast<ITag*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    int Tag() override { return tag_; }

private:
    int tag_;
};

class TagFactory : public ComObject<IClassFactory> {
public:
    explicit TagFactory(int tag) : tag_(tag) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            AddRef();
            *ppv = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        ComPtr<Tagged> object(new Tagged(tag_));
        return object->QueryInterface(riid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    int tag_;
};

int created_tag() {
    ComPtr<ITag> tag;
    HRESULT hr =
        CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER, IID_ITag, tag.put_void());
    if (FAILED(hr))
        return hr;
    return tag->Tag();
}

TEST(ComClassTable, ProcessClassesComeBeforeTheRegistryAndTheNewestHidesOlderOnes) {
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, created_tag());

    ComPtr<TagFactory> first(new TagFactory(1));
    ComPtr<TagFactory> second(new TagFactory(2));
    DWORD cookie1 = 0, cookie2 = 0;
    ASSERT_EQ(S_OK, CoRegisterClassObject(kLocalClass, first.get(), CLSCTX_INPROC_SERVER,
                                          REGCLS_MULTIPLEUSE, &cookie1));
    EXPECT_EQ(1, created_tag());
    ASSERT_EQ(S_OK, CoRegisterClassObject(kLocalClass, second.get(), CLSCTX_INPROC_SERVER,
                                          REGCLS_MULTIPLEUSE, &cookie2));
    EXPECT_NE(cookie1, cookie2);
    EXPECT_EQ(2, created_tag());

    // An interface the class does not serve fails without leaving a pointer behind.
    void* unknown = reinterpret_cast<void*>(1);
    EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(kLocalClass, nullptr, CLSCTX_INPROC_SERVER,
                                              IID_IClassFactory, &unknown));
    EXPECT_EQ(nullptr, unknown);

    EXPECT_EQ(S_OK, CoRevokeClassObject(cookie2));
    EXPECT_EQ(1, created_tag());
    EXPECT_EQ(CO_E_OBJNOTREG, CoRevokeClassObject(cookie2));
    EXPECT_EQ(S_OK, CoRevokeClassObject(cookie1));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, created_tag());
    CoUninitialize();
}

TEST(ComClassTable, BadRegistrationsAreRefused) {
    ComPtr<TagFactory> factory(new TagFactory(1));
    DWORD cookie = 7;
    EXPECT_EQ(E_INVALIDARG, CoRegisterClassObject(kLocalClass, nullptr, CLSCTX_INPROC_SERVER,
                                                  REGCLS_MULTIPLEUSE, &cookie));
    EXPECT_EQ(0u, cookie);
    EXPECT_EQ(E_INVALIDARG, CoRegisterClassObject(kLocalClass, factory.get(), CLSCTX_INPROC_SERVER,
                                                  REGCLS_MULTIPLEUSE, nullptr));
}

} // namespace
