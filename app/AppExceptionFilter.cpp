#include "app/AppExceptionFilter.h"

#include <atomic>

namespace {

// Read from a signal handler: a lock-free word.
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_appPreviousFilter{nullptr};

}  // namespace

void InstallAppExceptionFilter() {
    LPTOP_LEVEL_EXCEPTION_FILTER before = SetUnhandledExceptionFilter(&AppUnhandledExceptionFilter);
    // Installed again: the filter kept from the first time stays (it must not become its own).
    if (before != &AppUnhandledExceptionFilter) g_appPreviousFilter.store(before, std::memory_order_release);
}

LONG WINAPI AppUnhandledExceptionFilter(PEXCEPTION_POINTERS info) {
    if (info && info->ExceptionRecord && info->ExceptionRecord->ExceptionCode == kProgramExceptionCode)
        return EXCEPTION_CONTINUE_SEARCH;
    LPTOP_LEVEL_EXCEPTION_FILTER previous = g_appPreviousFilter.load(std::memory_order_acquire);
    return previous ? previous(info) : EXCEPTION_CONTINUE_SEARCH;
}
