// The track window's header bar tools for a program test: one tool at the bar's left, a
// separator, then the others in a fixed order, written to the "TV Header Tools" section of the
// session's INI file with crudini.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace talvotest {

inline void PutHeaderToolFirst(const TempDir& home, const std::string& first) {
    std::vector<std::string> tools = {first, "separator"};
    for (const char* t : {"newtrackbus", "select", "envelope", "snap", "crossfade", "meter", "split", "mute", "zoom",
                          "scrub", "inspector", "navigator", "video"})
        if (t != first) tools.push_back(t);
    for (size_t i = 0; i < tools.size(); ++i)
        ASSERT_TRUE(RunTool("crudini --set '" + home.file("FENWIRTH.INI") + "' 'TV Header Tools' TF" +
                            std::to_string(i) + " " + tools[i])
                        .Ok());
}

}  // namespace talvotest
