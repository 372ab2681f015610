// The server helpers as a host meets them: a real server module registered by the regsvr tool
// in a process of its own, then loaded through CoCreateInstance.
#include "server_registration.h"

#include <platform/com_server.h>
#include <platform/km_control.h>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

int run_regsvr(std::vector<std::string> args) {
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

std::string read_default(const std::string& sub) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    char value[PATH_MAX] = {};
    DWORD size = sizeof value;
    DWORD type = 0;
    const LONG error =
        RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return error == ERROR_SUCCESS ? std::string(value) : "<no value>";
}

std::string read_value(const std::string& sub, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, sub.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return "<missing>";
    char value[64] = {};
    DWORD size = sizeof value;
    const LONG error =
        RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    return error == ERROR_SUCCESS ? std::string(value) : "<no value>";
}

const char* kClassKey = "CLSID\\{69B8F953-5AC2-11D8-ADAF-00065B37CF9A}";

struct ComThread {
    ComThread() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~ComThread() { CoUninitialize(); }
};

} // namespace

TEST(ComServerTest, RegsvrRegistersTheServerWhichThenServesThroughTheLoader) {
    RegistryFolder store("com_server");
    ComThread com;
    // A neighbour that unregistering must leave alone.
    register_server(IID_IKMControl, "/elsewhere/other.so");

    ASSERT_EQ(run_regsvr({KM_CONTROL_SIM_SERVER}), 0);
    char* absolute = realpath(KM_CONTROL_SIM_SERVER, nullptr);
    ASSERT_NE(absolute, nullptr);
    EXPECT_EQ(read_default(std::string(kClassKey) + "\\InprocServer32"), absolute);
    std::free(absolute);
    EXPECT_EQ(read_default(kClassKey), "Simulated KM Control");
    EXPECT_EQ(read_value(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel"), "Both");

    ComPtr<IKMControl> control;
    ASSERT_EQ(CoCreateInstance(CLSID_KMControl, nullptr, CLSCTX_INPROC_SERVER, IID_IKMControl,
                               control.put_void()),
              S_OK);
    KMControlCommand c{};
    c.Operation = kKMControlGet;
    c.PropertyId = KMPROP_FRAME_WIDTH;
    EXPECT_EQ(control->SendCommand(sizeof c, &c), S_OK);
    EXPECT_EQ(c.Value, 640);

    ASSERT_EQ(run_regsvr({"-u", KM_CONTROL_SIM_SERVER}), 0);
    EXPECT_EQ(read_default(kClassKey), "<missing>");
    EXPECT_EQ(read_default("CLSID\\{69B8326A-5AC2-11D8-ADAF-00065B37CF9A}\\InprocServer32"),
              "/elsewhere/other.so");
    // Unregistering twice is not an error.
    EXPECT_EQ(run_regsvr({"-u", KM_CONTROL_SIM_SERVER}), 0);
}

TEST(ComServerTest, RegsvrReportsAStoreItCannotWrite) {
    RegistryFolder store("com_server_ro");
    // A plain file where the store's folder would be: no key can be made below it, whoever runs.
    const std::string blocked = store.path + "/file";
    std::ofstream(blocked) << "x";
    setenv("QK318_REGISTRY_DIR", (blocked + "/registry").c_str(), 1);
    EXPECT_EQ(run_regsvr({KM_CONTROL_SIM_SERVER}), 1);
    setenv("QK318_REGISTRY_DIR", store.path.c_str(), 1);
    EXPECT_EQ(run_regsvr({"/no/such/library.so"}), 1);
    EXPECT_EQ(run_regsvr({}), 2);
}

TEST(ComServerTest, EntryPointsServeOnlyTheTableAndCountObjectsAndLocks) {
    void* lib = dlopen(KM_CONTROL_SIM_SERVER, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr);
    auto get = reinterpret_cast<DllGetClassObjectFn>(dlsym(lib, "DllGetClassObject"));
    auto can_unload = reinterpret_cast<HRESULT (*)()>(dlsym(lib, "DllCanUnloadNow"));
    ASSERT_TRUE(get && can_unload);

    ComPtr<IClassFactory> unknown_class;
    EXPECT_EQ(get(IID_IKMControl, IID_IClassFactory, unknown_class.put_void()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(unknown_class);
    EXPECT_EQ(can_unload(), S_OK);

    ComPtr<IClassFactory> factory;
    ASSERT_EQ(get(CLSID_KMControl, IID_IClassFactory, factory.put_void()), S_OK);
    EXPECT_EQ(can_unload(), S_FALSE) << "the factory itself is a live object";
    ComPtr<IUnknown> outer_refused;
    ComPtr<IUnknown> self(static_cast<IUnknown*>(factory.get()));
    factory->AddRef();
    EXPECT_EQ(factory->CreateInstance(self.get(), IID_IUnknown, outer_refused.put_void()),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(self.get(), IID_IKMControl, outer_refused.put_void()),
              E_NOINTERFACE);
    self.reset();
    factory->LockServer(TRUE);
    factory.reset();
    EXPECT_EQ(can_unload(), S_FALSE) << "a lock keeps the server";
    ASSERT_EQ(get(CLSID_KMControl, IID_IClassFactory, factory.put_void()), S_OK);
    factory->LockServer(FALSE);
    factory.reset();
    EXPECT_EQ(can_unload(), S_OK);
}
