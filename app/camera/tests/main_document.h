// The program's document as the camera side finds it: made over a registry of its own in the
// test's folder, with COM open on the test's thread. Call OpenMainDoc through
// ASSERT_NO_FATAL_FAILURE in SetUp and CloseMainDoc last in TearDown.
#pragma once

#include <camera/app_access.h>
#include <platform/com.h>
#include <project/varano_doc.h>

#include "scripted_host.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace test_support {

inline void OpenMainDoc(const TempDir& dir, ScriptedHost& host, std::unique_ptr<CVaranoDoc>& doc) {
    ASSERT_FALSE(dir.path().empty());
    setenv("QK318_REGISTRY_DIR", (dir.path() + "/registry").c_str(), 1);
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
    doc = std::make_unique<CVaranoDoc>(host);
    host.document = doc.get();
    SetMainDoc(doc.get());
}

inline void CloseMainDoc(std::unique_ptr<CVaranoDoc>& doc) {
    SetMainDoc(nullptr);
    doc.reset();
    CoUninitialize();
    unsetenv("QK318_REGISTRY_DIR");
}

} // namespace test_support
