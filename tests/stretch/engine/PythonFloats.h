#pragma once
// Hands float arrays to a python3 script (numpy, scipy) and reads back what it printed.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace stretchtest {

inline bool WriteFloats(const std::string& path, const std::vector<float>& v) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(v.data(), sizeof(float), v.size(), f) == v.size();
    return std::fclose(f) == 0 && ok;
}

inline bool WriteDoubles(const std::string& path, const std::vector<double>& v) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(v.data(), sizeof(double), v.size(), f) == v.size();
    return std::fclose(f) == 0 && ok;
}

// Debian's interpreter, which has Debian's numpy and scipy whatever else is on the path.
inline const char* Python() { return "/usr/bin/python3"; }

// Runs the script text in the folder; the script's standard output (and errors) come back.
inline talvotest::ToolRun RunPython(const talvotest::TempDir& dir, const std::string& script) {
    const std::string path = dir.file("check.py");
    std::ofstream(path) << script;
    return talvotest::RunTool("cd '" + dir.path() + "' && " + std::string(Python()) + " '" + path + "' 2>&1");
}

inline bool HaveNumpy() { return talvotest::CheckPasses(std::string(Python()) + " -c 'import numpy'"); }
inline bool HaveScipy() { return talvotest::CheckPasses(std::string(Python()) + " -c 'import scipy.signal, scipy.interpolate'"); }

}  // namespace stretchtest

#define STRETCH_REQUIRE_NUMPY() TALVO_REQUIRE_TOOL(::stretchtest::HaveNumpy(), "python3-numpy is not installed")
#define STRETCH_REQUIRE_SCIPY() TALVO_REQUIRE_TOOL(::stretchtest::HaveScipy(), "python3-scipy is not installed")
