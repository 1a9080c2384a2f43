// The Debian swh LV2 effects entered as classes for a test (LV2_PATH set to the standard system
// folder only, so the user's own plug-ins take no part), and the amplifier's class id.
#pragma once

#include <cstdlib>
#include <memory>

#include "platform/lv2/Lv2PlugIns.h"

namespace lv2rig {

inline constexpr char kAmpUri[] = "http://plugin.org.uk/swh-plugins/amp";
// {6B1E2C07-3D1A-4E8B-9F5C-2A7D4C1E0B93}: the category the tests enter the plug-ins in.
inline constexpr GUID kTestCategory = {0x6B1E2C07, 0x3D1A, 0x4E8B, {0x9F, 0x5C, 0x2A, 0x7D, 0x4C, 0x1E, 0x0B, 0x93}};

struct Scan {
    std::unique_ptr<talvo::lv2::Registration> registration;
    HRESULT result = E_FAIL;
    explicit Scan(const char* path = "/usr/lib/lv2") {
        setenv("LV2_PATH", path, 1);
        result = talvo::lv2::RegisterPlugIns(kTestCategory, &registration);
    }
    const talvo::lv2::PlugInDesc* Find(const std::string& uri) const {
        if (!registration) return nullptr;
        for (const auto& d : registration->PlugIns())
            if (d.uri == uri) return &d;
        return nullptr;
    }
};

}  // namespace lv2rig
