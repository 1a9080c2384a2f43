// Opening with the shell's default verb: documents, folders and addresses go to the desktop's
// opener (here a script that records what it was given), programs start with their arguments in
// their folder; names reach them as they are, never through a command line.
#include "platform/user/ShellExecute.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <fstream>
#include <thread>

#include "platform/user/Window.h"
#include "platform/win/Errors.h"
#include "platform/win/Text.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using talvotest::TempDir;

// A script that writes its folder and then each argument on a line of its own into out.
void WriteRecorder(const std::string& script, const std::string& out) {
    std::ofstream(script) << "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" << out
                          << ".part' && mv '" << out << ".part' '" << out << "'\n";
    ASSERT_EQ(0, chmod(script.c_str(), 0700));
}

// What the recorder wrote, waiting for it (bounded); empty when it never ran.
std::vector<std::string> Recorded(const std::string& out) {
    std::vector<std::string> lines;
    talvotest::WaitUntil([&] {
        std::ifstream in(out);
        if (!in) return false;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return true;
    });
    return lines;
}

class ShellExecuteTest : public ::testing::Test {
protected:
    // What is started in the background becomes this process's child once the shell that
    // started it has ended, so the test can count what ran by reaping it.
    void SetUp() override {
        ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
        opener = dir.file("opener");
        out = dir.file("opened");
        WriteRecorder(opener, out);
        ShellSetDesktopOpener(opener);
    }
    void TearDown() override {
        ShellSetDesktopOpener("xdg-open");
        ReapLaunched();
        prctl(PR_SET_CHILD_SUBREAPER, 0);
    }
    // Waits for every program started so far to end; how many there were.
    static int ReapLaunched() {
        int reaped = 0, status = 0;
        for (;;) {
            const pid_t pid = waitpid(-1, &status, 0);
            if (pid > 0) ++reaped;
            else if (errno != EINTR) return reaped;
        }
    }
    SHELLEXECUTEINFOW Info(const std::u16string& file, LPCWSTR verb = nullptr) {
        files.push_back(file);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        info.lpVerb = verb;
        info.lpFile = files.back().c_str();
        info.nShow = SW_SHOWNORMAL;
        return info;
    }
    TempDir dir;
    std::string opener, out;
    std::deque<std::u16string> files;  // the texts the records point into
};

TEST_F(ShellExecuteTest, DocumentsFoldersAndAddressesGoToTheOpenerAsTheyAre) {
    // Quotes, a command substitution and blanks in the name stay part of the name.
    const std::string doc = dir.file("it's $(touch pwned) a \"take\".txt");
    std::ofstream(doc) << "x";
    mkdir(dir.file("folder").c_str(), 0700);
    struct Case {
        std::string file;
        const char16_t* verb;
        std::string given;
    } cases[] = {
        {doc, nullptr, doc},
        {doc, u"open", doc},
        {dir.file("folder"), u"explore", dir.file("folder")},
        {"https://example.org/a b?c=$(d)", nullptr, "https://example.org/a b?c=$(d)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::remove(out.c_str());
        SHELLEXECUTEINFOW info = Info(Utf8ToUtf16(c.file), c.verb);
        ASSERT_TRUE(ShellExecuteExW(&info));
        EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);
        const std::vector<std::string> lines = Recorded(out);
        ASSERT_EQ(2u, lines.size());
        EXPECT_EQ(c.given, lines[1]);
    }
    struct stat st;
    EXPECT_NE(0, stat(dir.file("pwned").c_str(), &st));
    EXPECT_NE(0, stat("pwned", &st));
}

TEST_F(ShellExecuteTest, AProgramStartsInItsFolderWithItsArguments) {
    const std::string program = dir.file("tool");
    const std::string programOut = dir.file("ran");
    WriteRecorder(program, programOut);
    mkdir(dir.file("work").c_str(), 0700);
    SHELLEXECUTEINFOW info = Info(Utf8ToUtf16(program));
    const std::u16string parameters = u"one \"two  three\" $(four) ''";
    const std::u16string folder = Utf8ToUtf16(dir.file("work"));
    info.lpParameters = parameters.c_str();
    info.lpDirectory = folder.c_str();
    ASSERT_TRUE(ShellExecuteExW(&info));
    EXPECT_EQ((std::vector<std::string>{dir.file("work"), "one", "two  three", "$(four)", "''"}), Recorded(programOut));
    EXPECT_EQ(1, ReapLaunched());  // the program alone
    struct stat st;
    EXPECT_NE(0, stat(out.c_str(), &st));  // the opener was not asked
}

TEST_F(ShellExecuteTest, WhatCannotBeOpenedFailsWithItsReason) {
    const std::string doc = dir.file("a.txt");
    std::ofstream(doc) << "x";
    const std::u16string wideDoc = Utf8ToUtf16(doc), missing = Utf8ToUtf16(dir.file("gone.txt"));
    const std::u16string noFolder = Utf8ToUtf16(dir.file("nowhere")), arguments = u"x";
    struct Case {
        const char* name;
        std::function<void(SHELLEXECUTEINFOW&)> set;
        DWORD error;
        INT_PTR code;
    } cases[] = {
        {"wrong size", [](SHELLEXECUTEINFOW& i) { i.cbSize = 4; }, ERROR_INVALID_PARAMETER, SE_ERR_FNF},
        {"no file", [](SHELLEXECUTEINFOW& i) { i.lpFile = nullptr; }, ERROR_INVALID_PARAMETER, SE_ERR_FNF},
        {"missing file", [&](SHELLEXECUTEINFOW& i) { i.lpFile = missing.c_str(); }, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},
        {"missing folder", [&](SHELLEXECUTEINFOW& i) { i.lpDirectory = noFolder.c_str(); }, ERROR_FILE_NOT_FOUND,
         SE_ERR_FNF},
        {"another verb", [](SHELLEXECUTEINFOW& i) { i.lpVerb = u"print"; }, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        {"explore a file", [](SHELLEXECUTEINFOW& i) { i.lpVerb = u"explore"; }, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        {"arguments for a document", [&](SHELLEXECUTEINFOW& i) { i.lpParameters = arguments.c_str(); },
         ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},
        {"a process handle asked", [](SHELLEXECUTEINFOW& i) { i.fMask = SEE_MASK_NOCLOSEPROCESS; }, ERROR_NOT_SUPPORTED,
         SE_ERR_NOASSOC},
        {"no opener", [&](SHELLEXECUTEINFOW&) { ShellSetDesktopOpener(dir.file("no-opener")); }, ERROR_NO_ASSOCIATION,
         SE_ERR_NOASSOC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellSetDesktopOpener(opener);
        SHELLEXECUTEINFOW info = Info(wideDoc);
        c.set(info);
        SetLastError(0);
        EXPECT_FALSE(ShellExecuteExW(&info));
        EXPECT_EQ(c.error, GetLastError());
        EXPECT_EQ(c.code, reinterpret_cast<INT_PTR>(info.hInstApp));
    }
    SetLastError(0);
    EXPECT_FALSE(ShellExecuteExW(nullptr));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), GetLastError());
    EXPECT_EQ(0, ReapLaunched());  // nothing was started
    struct stat st;
    EXPECT_NE(0, stat(out.c_str(), &st));  // nothing reached the opener
}

}  // namespace
