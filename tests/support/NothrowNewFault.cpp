#include "tests/support/NothrowNewFault.h"

#include <new>

namespace {

// -1: every allocation passes; n >= 0: n more pass, then all fail.
thread_local int t_allowed = -1;

bool Allowed() {
    if (t_allowed < 0) return true;
    if (t_allowed == 0) return false;
    --t_allowed;
    return true;
}

}  // namespace

namespace talvotest {

void FailNothrowNewAfter(int allowed) { t_allowed = allowed < 0 ? 0 : allowed; }
void ClearNothrowNewFault() { t_allowed = -1; }

}  // namespace talvotest

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (!Allowed()) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    if (!Allowed()) return nullptr;
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}
