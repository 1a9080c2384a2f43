// An independent reader of INI files: the crudini tool, when it is installed.
#pragma once

#include <string>

#include "tests/support/RunTool.h"

namespace talvotest {

inline bool HaveCrudini() { return CheckPasses("crudini --version"); }

// crudini's view of a key, or of a section's key names (one a line) when key is empty;
// "<none>" when it is not there.
inline std::string CrudiniGet(const std::string& path, const std::string& section, const std::string& key) {
    std::string cmd = "crudini --get '" + path + "' '" + section + "'" + (key.empty() ? "" : " '" + key + "'") +
                      " 2>/dev/null";
    const ToolRun run = RunTool(cmd);
    if (!run.Ok()) return "<none>";
    return key.empty() ? run.out : TrimEnd(run.out);
}

}  // namespace talvotest
