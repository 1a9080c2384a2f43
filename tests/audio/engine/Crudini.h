// An independent reader of INI files: the crudini tool, when it is installed.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace talvotest {

inline bool HaveCrudini() { return std::system("crudini --version >/dev/null 2>&1") == 0; }

// crudini's view of a key, or of a section's key names (one a line) when key is empty;
// "<none>" when it is not there.
inline std::string CrudiniGet(const std::string& path, const std::string& section, const std::string& key) {
    std::string cmd = "crudini --get '" + path + "' '" + section + "'" + (key.empty() ? "" : " '" + key + "'") +
                      " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    while (p && fgets(buf, sizeof buf, p)) out += buf;
    if (!p || pclose(p) != 0) return "<none>";
    if (!key.empty())
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace talvotest
