/*
 * Turns a request record into one detached process. ShellExecuteExW checks the record, sorts its
 * target into an address, a program, or a document or folder, and builds an argument list that
 * Launch runs through a short-lived shell. A program runs with its own split parameters; the other
 * kinds go to the opener that FindProgram locates. ShellExecuteExW leaves through Fail on failure,
 * so hInstApp and the last error are set together. The opener's name is the shared state, read and
 * replaced under a mutex.
 */
#include "platform/user/ShellExecute.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/win/Errors.h"
#include "platform/win/NativePath.h"
#include "platform/win/Text.h"

extern char** environ;

namespace {

std::mutex g_openerLock;
std::string g_opener = "xdg-open";

// Gives back a copy, so the lock is not held during the search along PATH.
std::string Opener() {
    std::lock_guard<std::mutex> held(g_openerLock);
    return g_opener;
}

// A program named without a folder is looked for along PATH; empty when it is nowhere.
std::string FindProgram(const std::string& name) {
    // A name with a slash is not searched for: it is taken as it stands if it can be executed, and
    // gives an empty result otherwise.
    if (name.empty() || name.find('/') != std::string::npos)
        return !name.empty() && access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    // The bound includes size() so that an empty last entry is still tried: "/usr/bin:" gives
    // "/usr/bin" and then "", which stands for the current folder.
    for (size_t at = 0; at <= folders.size();) {
        size_t end = folders.find(':', at);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = folders.substr(at, end - at);
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat st;
        // X_OK also succeeds for a folder that may be entered, so the regular-file test is what
        // keeps folders out.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return std::string();
}

// "scheme:rest" with a scheme of two or more letters (one letter is a drive).
bool IsAddress(const std::u16string& file) {
    size_t n = 0;
    while (n < file.size() && ((file[n] >= u'a' && file[n] <= u'z') || (file[n] >= u'A' && file[n] <= u'Z') ||
                               (n > 0 && ((file[n] >= u'0' && file[n] <= u'9') || file[n] == u'+' || file[n] == u'.' ||
                                          file[n] == u'-'))))
        ++n;
    return n >= 2 && n < file.size() && file[n] == u':';
}

// Blanks separate arguments; a double quote starts or ends a part in which blanks are kept.
std::vector<std::string> SplitParameters(const std::u16string& text) {
    std::vector<std::string> out;
    std::u16string current;
    // The second flag tells an empty quoted argument from no argument: a "" b gives three
    // arguments, while a run of blanks adds none. Quotes inside a word join its parts, so x" y"z
    // is the single argument x yz.
    bool quoted = false, any = false;
    for (char16_t c : text) {
        if (c == u'"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == u' ' || c == u'\t')) {
            if (any) out.push_back(Utf16ToUtf8(current));
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // The last argument has no blank after it to end it; an unclosed quote also ends here, with
    // the blanks it kept.
    if (any) out.push_back(Utf16ToUtf8(current));
    return out;
}

bool SameText(LPCWSTR a, const char16_t* b) { return a && _wcsicmp(a, b) == 0; }

// Accepts a null record, so the very first check can report through it and still set the last
// error.
BOOL Fail(SHELLEXECUTEINFOW* info, DWORD error, int code) {
    if (info) info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(code));
    SetLastError(error);
    return FALSE;
}

// The command goes to a shell only as its arguments ("$@"); the shell puts it in the background
// and ends at once, so the program is nobody's child here and leaves no process to reap.
bool Launch(const std::vector<std::string>& command, const std::string& folder) {
    std::vector<char*> argv;
    // After -c and the script, the second "sh" becomes $0, so "$@" begins with the program itself.
    // Without that filler the program's path would be taken as $0 and dropped from the command.
    std::string shell = "/bin/sh", dashC = "-c", script = "\"$@\" </dev/null >/dev/null 2>&1 &", name = "sh";
    for (std::string* s : {&name, &dashC, &script, &name}) argv.push_back(s->data());
    // The pointers in argv lead into these strings, so the copy must stay unchanged and alive
    // until posix_spawn returns.
    std::vector<std::string> args = command;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The folder change is made in the child, so this process keeps its own current directory.
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int started = posix_spawn(&pid, shell.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return false;
    int status = 0;
    // A signal can interrupt the wait, which is then taken up again; giving up would leave the
    // shell unreaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // This is the shell's own status, not that of the program it put in the background.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// Takes effect at the next lookup; a call that has already found its opener goes on with that one.
void ShellSetDesktopOpener(const std::string& program) {
    std::lock_guard<std::mutex> held(g_openerLock);
    g_opener = program;
}

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
    // The order matters: the size is compared before the later fields are read, and the null test
    // comes before both.
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW) || !info->lpFile || !*info->lpFile)
        return Fail(info, ERROR_INVALID_PARAMETER, SE_ERR_FNF);
    // The process that Launch waits for is the shell, which has ended by the time it returns, so
    // there is no process to give a handle to.
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) return Fail(info, ERROR_NOT_SUPPORTED, SE_ERR_NOASSOC);
    const bool open = !info->lpVerb || !*info->lpVerb || SameText(info->lpVerb, u"open");
    const bool explore = SameText(info->lpVerb, u"explore");
    if (!open && !explore) return Fail(info, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);

    // Stays empty when no folder is given, and Launch then leaves the current directory as it is.
    std::string folder;
    if (info->lpDirectory && *info->lpDirectory) {
        folder = TalvoNativePath(info->lpDirectory);
        struct stat st;
        if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return Fail(info, ERROR_FILE_NOT_FOUND, SE_ERR_FNF);
    }
    const std::u16string file = info->lpFile;
    // An empty result is not yet a failure: a program is started directly and needs no opener.
    const std::string opener = FindProgram(Opener());
    if (IsAddress(file)) {
        if (explore || opener.empty()) return Fail(info, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
        if (!Launch({opener, Utf16ToUtf8(file)}, folder)) return Fail(info, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
        // 33 is the smallest value that callers read as success, since results up to 32 mean an
        // error.
        info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
        return TRUE;
    }
    const std::string path = TalvoNativePath(file);
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return Fail(info, ERROR_FILE_NOT_FOUND, SE_ERR_FNF);
    const bool isFolder = S_ISDIR(st.st_mode);
    // The verb is part of the test, so explore on an executable file does not start it but fails
    // at the next check.
    const bool program = !isFolder && open && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
    if (explore && !isFolder) return Fail(info, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
    std::vector<std::string> command;
    if (program) {
        command.push_back(path);
        if (info->lpParameters)
            for (std::string& a : SplitParameters(info->lpParameters)) command.push_back(std::move(a));
    } else {
        // A document or folder: its opener takes the path alone.
        if ((info->lpParameters && *info->lpParameters) || opener.empty())
            return Fail(info, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
        command = {opener, path};
    }
    if (!Launch(command, folder)) return Fail(info, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC);
    info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(33));
    return TRUE;
}
