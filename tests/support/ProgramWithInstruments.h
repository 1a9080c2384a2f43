// The program in a folder of its own, beside its libraries, with an instrument definition file
// and that instrument assigned to the sixteen channels of the first output: the program reads
// both from its own folder. The path of the program copy.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "tests/support/TempDir.h"

namespace talvotest {

inline std::string ProgramWithInstruments(const TempDir& dir, const std::string& definitions,
                                          const std::string& instrument) {
    namespace fs = std::filesystem;
    const fs::path program(TALVO_APP_PROGRAM), folder(dir.file("program"));
    fs::create_directory(folder);
    for (const fs::directory_entry& e : fs::directory_iterator(program.parent_path())) {
        if (e.path().filename() == program.filename()) continue;
        fs::create_symlink(e.path(), folder / e.path().filename());
    }
    // Its own path decides its folder: a link to the file, not a symbolic one.
    std::error_code failed;
    fs::create_hard_link(program, folder / program.filename(), failed);
    if (failed) fs::copy_file(program, folder / program.filename());
    std::ofstream((folder / "MASTER.INS").string(), std::ios::binary) << definitions;
    std::ofstream map((folder / "INSTRMAP.INI").string(), std::ios::binary);
    for (int channel = 0; channel < 16; ++channel) map << channel << "=" << instrument << "\r\n";
    return (folder / program.filename()).string();
}

}  // namespace talvotest
