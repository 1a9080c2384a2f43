// The panel dialogs' tests take their templates and texts from the resource library, as the
// program loads it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/win/Module.h"
#include "platform/win/Resource.h"

namespace paneltest {

struct Resources : ::testing::Environment {
    void SetUp() override {
        HMODULE module = LoadLibraryW(u"ZIZIZU14.dll");
        ASSERT_NE(module, nullptr) << "the resource library is not beside the test program";
        AfxSetResourceHandle(module);
    }
};
// Registered once for the whole test program, whichever test files include this.
inline const auto* const g_resources = ::testing::AddGlobalTestEnvironment(new Resources);

inline std::u16string LibraryText(UINT id) {
    WCHAR buffer[256] = {};
    LoadStringW(AfxGetResourceHandle(), id, buffer, 256);
    return buffer;
}

}  // namespace paneltest
