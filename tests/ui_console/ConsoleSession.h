// The start the console's program tests share: a song written as midicsv text made a standard
// MIDI file, and the program (any build of it) opened on it, the song saved as a project and the
// console shown from the View menu; a save that changed the project's file.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"

namespace talvotest {

// The song in home (song.mid), empty when csvmidi failed.
inline std::string ConsoleSong(const TempDir& home, const char* csvText) {
    const std::string csv = home.file("song.csv"), song = home.file("song.mid");
    std::ofstream(csv) << csvText;
    return RunTool("csvmidi '" + csv + "' '" + song + "'").Ok() ? song : std::string();
}

// The program on the song, saved as the project (a file name in home), its console shown: the
// session, or null with why in *error.
inline std::unique_ptr<UiSession> OpenConsole(const std::string& program, const TempDir& home, const std::string& song,
                                              const std::string& project, std::string* error) {
    auto ui = std::make_unique<UiSession>(program, home.path(), std::vector<std::string>{song});
    ui->SetDeadline(20000);
    const std::string name = project.substr(project.rfind('/') + 1);
    if (ui->Start() && ui->AnswerFileDialog("fa", "Save As", project) && ui->OpenMenu("vc") &&
        ui->WaitWindow(name + " - Console"))
        return ui;
    if (error) *error = ui->Error() + "\n" + ui->WindowList();
    return nullptr;
}

// Ctrl+S, until the project's file has changed.
inline bool SaveChangedProject(UiSession& ui, const std::string& project) {
    const std::string was = ReadFileBytes(project);
    return ui.WaitIdle() && ui.Key("ctrl+s") && ui.WaitFor("the save", [&] { return ReadFileBytes(project) != was; });
}

}  // namespace talvotest
