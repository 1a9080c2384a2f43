#pragma once
// Runs an outside tool for a test through the shell and hands back what it printed. Tests that
// need the tool check for it with TALVO_REQUIRE_COMMAND (or TALVO_REQUIRE_TOOL), so that under CI
// a missing tool fails the test instead of skipping it.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/RequireTool.h"

namespace talvotest {

struct ToolRun {
    std::string out;  // standard output; standard error only where the command redirects it
    int status = -1;  // pclose's wait status: 0 when the command ran and exited with 0
    bool Ok() const { return status == 0; }
};

inline ToolRun RunTool(const std::string& command) {
    ToolRun run;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return run;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) run.out.append(buf, n);
    run.status = ::pclose(p);
    return run;
}

// What the command printed, whatever its exit status.
inline std::string ToolOutput(const std::string& command) { return RunTool(command).out; }

// The lines of a text, without their line ends.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// The lines the command printed, without their line ends.
inline std::vector<std::string> ToolLines(const std::string& command) { return SplitLines(RunTool(command).out); }

// The output without the line ends (and, with spaces, the blanks) at its end.
inline std::string TrimEnd(std::string s, bool spaces = false) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || (spaces && s.back() == ' '))) s.pop_back();
    return s;
}

// The first line the command printed, without its line end.
inline std::string ToolFirstLine(const std::string& command) {
    const std::string out = RunTool(command).out;
    return TrimEnd(out.substr(0, out.find('\n')));
}

// Whether the shell finds the program on the path.
inline bool HaveCommand(const std::string& name) {
    return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// Whether a check command (for example "python3 -c 'import mido'") exits with 0.
inline bool CheckPasses(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The file's SHA-256 as sha256sum prints it (64 hex digits), empty when it cannot be read.
inline std::string FileSha256(const std::string& path) {
    const std::string out = RunTool("/usr/bin/sha256sum '" + path + "' 2>/dev/null").out;
    return out.size() >= 64 ? out.substr(0, 64) : std::string();
}

}  // namespace talvotest

// A program on the path that the test needs: fails under CI, skips elsewhere.
#define TALVO_REQUIRE_COMMAND(name) \
    TALVO_REQUIRE_TOOL(::talvotest::HaveCommand(name), std::string(name) + " is not installed")
