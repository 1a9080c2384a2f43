// Starting the built program in a process of its own for a test: its settings folder prepared
// as a run that is not about first-start profiling expects, standard error to a file.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <fstream>
#include <string>
#include <vector>

namespace talvotest {

// At a settings folder's first start the engine profiles the audio inputs (some seconds per
// driver model); runs that are not about that find both models profiled.
inline void PrepareProgramHome(const std::string& home) {
    struct stat st;
    if (::stat((home + "/AUD.INI").c_str(), &st) != 0)
        std::ofstream(home + "/AUD.INI") << "[Wave]\nProfiledMME=1\nProfiledKS=1\n";
}

// Starts the program with exactly this environment, standard output to /dev/null and standard
// error to errPath; false when it could not start.
inline bool SpawnProgram(std::string program, std::vector<std::string> args, std::vector<std::string> env,
                         const std::string& errPath, pid_t* pid) {
    std::vector<char*> argv{program.data()};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const bool ok = posix_spawn(pid, program.c_str(), &fa, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&fa);
    return ok;
}

}  // namespace talvotest
