// What the tests that drive the program read of its saves: a file's bytes, a project's bytes
// without its file statistics (which count the editing time) or without the editing time alone,
// and the standard MIDI file a second program writes from a saved project, as midicsv prints it.
// TALVO_APP_PROGRAM names the program.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"

namespace talvotest {

inline std::string ReadFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What tells one write of a file from the next. The program saves into a new file that replaces
// the old one, so each save has an inode of its own; the bytes alone cannot tell, since two saves
// of an unchanged project less than a second apart are the same to the byte.
struct FileStamp {
    ino_t inode = 0;
    off_t size = -1;
    long long modifiedNs = 0;
    bool operator==(const FileStamp& o) const {
        return inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
    }
    bool operator!=(const FileStamp& o) const { return !(*this == o); }
};

inline FileStamp FileStampOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return FileStamp{};
    return FileStamp{st.st_ino, st.st_size, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

// The statistics bag (its name, header and 16 bytes of counts) blanked.
inline std::string WithoutFileStats(std::string bytes) {
    const size_t at = bytes.find("FILESTATS");
    if (at != std::string::npos) {
        const size_t n = std::min<size_t>(64, bytes.size() - at);
        bytes.replace(at, n, std::string(n, '\0'));
    }
    return bytes;
}

// The saved project, without the statistics' count of the time spent editing, which every save
// moves on. Empty when the file is missing or has no statistics.
inline std::string ProjectBytesWithoutEditTime(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    const size_t bag = bytes.find("FILESTATS");
    const size_t stats = bag == std::string::npos ? bag : bytes.find(std::string("\x10\0\0\0\x10\0\0\0", 8), bag);
    if (stats == std::string::npos || stats + 16 > bytes.size()) return std::string();
    bytes.replace(stats + 12, 4, 4, '\0');
    return bytes;
}

#ifdef TALVO_APP_PROGRAM
// The second program runs with a home of its own: one beside the running program would hand the
// file to that one.
inline std::string MidiOfProject(const TempDir& home, const std::string& project, const std::string& name) {
    const TempDir other;
    const std::string out = home.file(name);
    const ToolRun run = RunTool("TALVO_HOME='" + other.path() + "' '" TALVO_APP_PROGRAM "' '" + project + "' --save-as '" +
                                out + "' --quit");
    if (!run.Ok()) return "export failed";
    return ToolOutput("midicsv '" + out + "'");
}
#endif

}  // namespace talvotest
