// A batch run on a real display, as a user types it on a new machine: a home folder the program
// has never seen and no TALVO_HOME. The run does its job and ends, asking nothing; the questions
// of a first start wait for the next start a user attends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#define Display XDisplay
#include <X11/Xlib.h>
#undef Display

#include "tests/support/ProjectSaves.h"
#include "tests/support/RunTool.h"
#include "tests/support/SpawnProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/UiSession.h"
#include "tests/support/WaitUntil.h"
#include "tests/ui_frame/OneNoteSong.h"

extern char** environ;

namespace {

using talvotest::UiSession;

const char kProfilerTitle[] = "Wave Profiler (Kernel Streaming)";

// The names of the top-level windows on the display, for a run that did not end.
std::string TopLevelNames() {
    XDisplay* x = XOpenDisplay(nullptr);
    if (!x) return "(no display)";
    std::string names;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            if (XFetchName(x, children[i], &name) && name) {
                names += std::string(" [") + name + "]";
                XFree(name);
            }
        }
        if (children) XFree(children);
    }
    XCloseDisplay(x);
    return names;
}

// The program run with only HOME naming where its settings go (no TALVO_HOME, no
// XDG_CONFIG_HOME), on this display, with the virtual devices and LV2 plug-ins of the test's own.
struct BatchRun {
    int status = -1;  // the exit status; -1 when it did not end in time (it is killed then)
    std::string windows, trace;
};

BatchRun RunBatch(const std::string& work, const std::string& home, const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string v = *e;
        if (v.rfind("TALVO_", 0) == 0 || v.rfind("HOME=", 0) == 0 || v.rfind("XDG_CONFIG_HOME=", 0) == 0 ||
            v.rfind("LV2_PATH=", 0) == 0)
            continue;
        env.push_back(v);
    }
    const std::string trace = work + "/batch-trace";
    env.insert(env.end(), {"HOME=" + home, "TALVO_AUDIO=virtual", "TALVO_MIDI=virtual", "TALVO_STARTUP_TRACE=" + trace,
                           "LV2_PATH=" + work + "/lv2"});
    BatchRun run;
    pid_t pid = 0;
    if (!talvotest::SpawnProgram(TALVO_APP_PROGRAM, args, env, work + "/batch-stderr", &pid)) return run;
    int st = 0;
    const bool ended = talvotest::WaitUntil([&] { return waitpid(pid, &st, WNOHANG) == pid; }, 60);
    if (ended) {
        run.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    } else {
        run.windows = TopLevelNames();
        kill(pid, SIGKILL);
        waitpid(pid, &st, 0);
    }
    run.trace = talvotest::ReadFileBytes(trace);
    return run;
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

class BatchRunUi : public ::testing::Test {
protected:
    void SetUp() override { TALVO_REQUIRE_UI_SESSION(); }
};

// Converting a song to a project; a picture of a new project's window (no file: the start that
// shows the start-up dialogs, and the one batch run that keeps its window); and a song that is not
// there, whose message would be a box on the screen. Each in a home of its own.
TEST_F(BatchRunUi, AFirstBatchRunAsksNothingAndTheNextStartStillAsks) {
    TALVO_REQUIRE_COMMAND("midicsv");
    struct Case {
        const char* what;
        std::vector<std::string> args;  // "@" stands for the work folder
        int status;
        const char* writes;  // the file the run leaves in the work folder, or null
        const char* says;    // on its standard error, or null
    };
    const Case cases[] = {
        {"a song converted", {"@/in.mid", "--save-as", "@/out.tvp", "--quit"}, 0, "out.tvp", nullptr},
        {"a new project's picture", {"--screenshot", "@/shot.png", "--quit"}, 0, "shot.png", nullptr},
        {"a song that is not there", {"@/gone.mid", "--save-as", "@/out.tvp", "--quit"}, 4, nullptr,
         "Could not open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        talvotest::TempDir work;
        const std::string home = work.file("home");
        ASSERT_EQ(::mkdir(home.c_str(), 0700), 0);
        const std::string song = work.file("in.mid"), project = work.file("out.tvp");
        talvotest::WriteOneNoteSong(song);
        std::vector<std::string> args = c.args;
        for (std::string& a : args)
            if (a[0] == '@') a = work.path() + a.substr(1);

        const BatchRun run = RunBatch(work.path(), home, args);
        ASSERT_NE(run.status, -1) << "the batch run did not end by itself; windows shown:" << run.windows
                                  << "\nits trace:\n" << run.trace;
        const std::string said = talvotest::ReadFileBytes(work.file("batch-stderr"));
        EXPECT_EQ(run.status, c.status) << said;
        EXPECT_EQ(Exists(project), c.writes != nullptr && std::string(c.writes) == "out.tvp");
        if (c.writes) {
            EXPECT_TRUE(Exists(work.file(c.writes)));
        }
        if (c.says) {
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
        }
        // What the program lacks is said in its trace alone.
        EXPECT_EQ(said.find("absent"), std::string::npos) << said;
        // The settings went where a user's go, and no profiling is recorded as done.
        const std::string aud = talvotest::ReadFileBytes(home + "/.config/talvo/AUD.INI");
        EXPECT_FALSE(aud.empty());
        EXPECT_EQ(aud.find("ProfiledKS=1"), std::string::npos) << aud;
        if (&c != &cases[0]) continue;

        // The next start, attended, opens the converted song's project and asks the first start's question;
        // answered No, the project is exported to a MIDI file, which holds the song's note.
        const std::string exported = work.file("again.mid");
        UiSession ui(TALVO_APP_PROGRAM, work.path(), {project, "--save-as", exported});
        ui.SetEnvironment("TALVO_HOME", "");
        ui.SetEnvironment("XDG_CONFIG_HOME", "");
        ui.SetEnvironment("HOME", home);
        ASSERT_TRUE(ui.Start(kProfilerTitle)) << ui.Error();
        ASSERT_TRUE(ui.KeyNoWait("n") && ui.WaitNoWindow(kProfilerTitle) && ui.WaitMain("Talvo")) << ui.Error();
        ASSERT_TRUE(ui.WaitFor("the project exported", [&] { return Exists(exported); })) << ui.Error();
        EXPECT_EQ(ui.Quit(), 0) << ui.Error();
        const std::string csv = talvotest::ToolOutput("midicsv '" + exported + "' 2>&1");
        EXPECT_NE(csv.find("Note_on_c, 0, 60, 100"), std::string::npos) << csv;
        EXPECT_EQ(talvotest::ReadFileBytes(home + "/.config/talvo/AUD.INI").find("ProfiledKS=1"), std::string::npos);
    }
}

}  // namespace
