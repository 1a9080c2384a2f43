// A test over clips of sox-made files with everything an offline run needs around it: the file
// system, the references' table and document, and new files named "fx…" in the test folder.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/audio/clips/ClipFixture.h"
#include "tests/audio/offlinefx/OfflineFxSupport.h"

namespace offlinefxtest {

class OfflineRunTest : public cliptest::ClipFileTest {
protected:
    void SetUp() override {
        ClipFileTest::SetUp();
        TALVO_REQUIRE_COMMAND("sox");
        names.folder = filereftest::W(dir.path());
        run.fileSys = &fs;
        run.files = table.get();
        run.document = &doc;
        run.names = &names;
    }
    std::string Make(const std::string& name, const std::string& options, const std::string& synth) {
        const std::string path = dir.file(name);
        Sox("-n -r 48000 " + options + " '" + path + "' " + synth);
        return path;
    }
    // The new files of runs (full paths).
    std::vector<std::string> NewFiles() {
        std::vector<std::string> found;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            if (e.is_regular_file() && e.path().filename().string().rfind("fx", 0) == 0) found.push_back(e.path().string());
        return found;
    }

    FolderNames names;
    AudFxRun run;
};

}  // namespace offlinefxtest
