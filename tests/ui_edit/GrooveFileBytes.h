// Groove files for the program-driving tests, and the page's browser driven to one of them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/UiSession.h"

namespace talvotest {

// A groove file written byte by byte as its layout says: the header, then one record of 16-bit
// lengths (flags 0x4001).
inline std::string GrooveBytes(const std::string& name, unsigned timebase, const std::vector<unsigned>& lengths) {
    std::string b("Fenwirth Groove\x1A\x01\x00\x00\x00", 20);
    auto u16 = [&b](unsigned v) {
        b.push_back(static_cast<char>(v & 0xFF));
        b.push_back(static_cast<char>((v >> 8) & 0xFF));
    };
    u16(static_cast<unsigned>(name.size()));
    b += name;
    for (unsigned v : {timebase, 4u, 4u, 0x4001u, static_cast<unsigned>(lengths.size())}) u16(v);
    for (unsigned l : lengths) u16(l);
    u16(0);
    return b;
}

// On the open Groove Quantize page: Browse, the file's path typed into the browser, Return.
inline void BrowseToGroove(UiSession& ui, const std::string& path) {
    const UiWindow browse = ui.WaitWindow("&Browse...");
    ASSERT_TRUE(browse) << ui.Error();
    ASSERT_TRUE(ui.ClickIn(browse, browse.width / 2, browse.height / 2)) << ui.Error();
    ASSERT_TRUE(ui.WaitWindow("Choose a Groove File")) << ui.Error();
    ASSERT_TRUE(ui.Key("Home shift+End")) << ui.Error();
    ASSERT_TRUE(ui.Type(path)) << ui.Error();
    ASSERT_TRUE(ui.Key("Return")) << ui.Error();
    ASSERT_TRUE(ui.WaitNoWindow("Choose a Groove File")) << ui.Error();
}

}  // namespace talvotest
