#include "platform/win/Exception.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_exceptionFilter{nullptr};
const int kExceptionSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
alignas(16) char g_exceptionStack[64 * 1024];
constexpr int kSignalCount = sizeof kExceptionSignals / sizeof kExceptionSignals[0];
// What each signal did before the filter took it (a sanitizer's report, a debugger's hook, the
// default end): it gets the fault after the filter, so its own report of the fault is kept.
struct sigaction g_before[kSignalCount];
bool g_haveBefore = false;

const struct sigaction* ActionBefore(int signal) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kExceptionSignals[i] == signal && g_haveBefore) return &g_before[i];
    return nullptr;
}

void ExceptionSignalHandler(int signal, siginfo_t* info, void* context) {
    EXCEPTION_RECORD record{};
    record.ExceptionCode = ExceptionCodeOfSignal(signal, info ? info->si_code : 0);
    void* at = info ? info->si_addr : nullptr;
#if defined(__x86_64__)
    if (context) at = reinterpret_cast<void*>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#endif
    record.ExceptionAddress = at;
    record.NumberParameters = 2;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info ? info->si_addr : nullptr);
    EXCEPTION_POINTERS pointers{&record, context};
    if (LPTOP_LEVEL_EXCEPTION_FILTER filter = g_exceptionFilter.load()) filter(&pointers);
    // The fault goes on to what took the signal before the filter; with nothing there the process
    // ends with the signal.
    struct sigaction next {};
    if (const struct sigaction* before = ActionBefore(signal); before && before->sa_handler != SIG_IGN) {
        next = *before;
    } else {
        next.sa_handler = SIG_DFL;
        sigemptyset(&next.sa_mask);
    }
    sigaction(signal, &next, nullptr);
    // A fault of an instruction faults again when the handler returns, now into that action with
    // its own context; a signal sent by someone is sent again.
    if (info && info->si_code > 0) return;
    raise(signal);
    // Held while its handler runs: let through now.
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, signal);
    pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
    _exit(128 + signal);
}

}  // namespace

DWORD ExceptionCodeOfSignal(int signal, int code) {
    switch (signal) {
        case SIGSEGV: return EXCEPTION_ACCESS_VIOLATION;
        case SIGBUS: return EXCEPTION_IN_PAGE_ERROR;
        case SIGILL: return code == ILL_PRVOPC || code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV: return EXCEPTION_INT_DIVIDE_BY_ZERO;
                case FPE_INTOVF: return EXCEPTION_INT_OVERFLOW;
                case FPE_FLTDIV: return EXCEPTION_FLT_DIVIDE_BY_ZERO;
                case FPE_FLTOVF: return EXCEPTION_FLT_OVERFLOW;
                case FPE_FLTUND: return EXCEPTION_FLT_UNDERFLOW;
                case FPE_FLTRES: return EXCEPTION_FLT_INEXACT_RESULT;
                default: return EXCEPTION_FLT_INVALID_OPERATION;
            }
        default: return 0;
    }
}

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
    LPTOP_LEVEL_EXCEPTION_FILTER previous = g_exceptionFilter.exchange(filter);
    if (filter) {
        stack_t stack{};
        stack.ss_sp = g_exceptionStack;
        stack.ss_size = sizeof g_exceptionStack;
        sigaltstack(&stack, nullptr);
    }
    for (int i = 0; i < kSignalCount; ++i) {
        const int s = kExceptionSignals[i];
        struct sigaction action {};
        sigemptyset(&action.sa_mask);
        if (filter) {
            action.sa_sigaction = &ExceptionSignalHandler;
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            struct sigaction now {};
            // Installed again over itself: what it took over at first stays.
            sigaction(s, &action, &now);
            if (now.sa_sigaction != &ExceptionSignalHandler || !(now.sa_flags & SA_SIGINFO)) g_before[i] = now;
        } else {
            if (g_haveBefore) action = g_before[i];
            else action.sa_handler = SIG_DFL;
            sigaction(s, &action, nullptr);
        }
    }
    g_haveBefore = filter != nullptr;
    return previous;
}

BOOL FindAddressSection(const void* address, char* modulePath, size_t pathSize, int* section, ULONG_PTR* offset) {
    if (section) *section = 0;
    if (offset) *offset = 0;
    Dl_info dl{};
    if (!address || !dladdr(address, &dl) || !dl.dli_fname) return FALSE;
    const char* path = dl.dli_fname;
    char self[4096];
    if (!path[0]) {
        // The program itself: dladdr leaves its name empty.
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return FALSE;
        self[n] = 0;
        path = self;
    }
    if (modulePath && pathSize) {
        std::strncpy(modulePath, path, pathSize - 1);
        modulePath[pathSize - 1] = 0;
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return TRUE;
    Elf64_Ehdr eh{};
    if (pread(fd, &eh, sizeof eh, 0) != ssize_t(sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr)) {
        close(fd);
        return TRUE;
    }
    // Section addresses are relative to the load base, except in a fixed-address program.
    const ULONG_PTR a = reinterpret_cast<ULONG_PTR>(address) -
                        (eh.e_type == ET_EXEC ? 0 : reinterpret_cast<ULONG_PTR>(dl.dli_fbase));
    for (int i = 1; i < eh.e_shnum && i < 4096; ++i) {
        Elf64_Shdr sh{};
        if (pread(fd, &sh, sizeof sh, off_t(eh.e_shoff + ULONG_PTR(i) * sizeof sh)) != ssize_t(sizeof sh)) break;
        if (!(sh.sh_flags & SHF_ALLOC) || sh.sh_size == 0) continue;
        if (a >= sh.sh_addr && a < sh.sh_addr + sh.sh_size) {
            if (section) *section = i;
            if (offset) *offset = a - sh.sh_addr;
            break;
        }
    }
    close(fd);
    return TRUE;
}
