// The names in a folder (no "." nor ".."), sorted; none when it cannot be read.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talvotest {

inline std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace talvotest
