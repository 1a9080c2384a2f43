// The project audio fixture with the program object made over it, its work folder a "projects"
// folder of the test's own.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "app/AppRegKey.h"
#include "app/FenwirthApp.h"
#include "app/StartupTrace.h"
#include "platform/win/NativePath.h"
#include "tests/app_audio/ProjectAudioDataFixture.h"

namespace audiodata {

class ProgramWorkFolder : public ProjectAudioData {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ProjectAudioData::SetUp());
        projects = dir.file("projects");
        std::filesystem::create_directories(projects);
        {
            CAppRegKey paths(u"UserPaths", TRUE);
            paths.WriteString(u"WrkFolder", TalvoWidePath(projects).c_str());
        }
        app = std::make_unique<CFenwirthApp>(nullptr, &trace, audio.get(), services);
        app->InitUserPaths();
    }
    void TearDown() override {
        app.reset();
        ProjectAudioData::TearDown();
    }

    std::string projects;
    CStartupTrace trace;
    std::unique_ptr<CFenwirthApp> app;
};

}  // namespace audiodata
