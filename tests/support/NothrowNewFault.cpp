#include "tests/support/NothrowNewFault.h"

#include <cstdlib>
#include <new>

namespace {

// -1: every allocation passes; n >= 0: n more pass, then all fail.
thread_local int t_allowed = -1;
// The throwing allocations count and fail too.
thread_local bool t_throwing = false;
// Only the one allocation fails; those after it pass again.
thread_local bool t_once = false;

// Nonzero: the one no-throw allocation of this size to fail, after t_sizeSkip more of it pass.
thread_local std::size_t t_size = 0;
thread_local int t_sizeSkip = 0;

bool AllowedOfSize(std::size_t size) {
    if (t_size == 0 || size != t_size) return true;
    if (t_sizeSkip > 0) {
        --t_sizeSkip;
        return true;
    }
    t_size = 0;
    return false;
}

bool Allowed() {
    if (t_allowed < 0) return true;
    if (t_allowed == 0) {
        if (t_once) t_allowed = -1;
        return false;
    }
    --t_allowed;
    return true;
}

void* Take(std::size_t size) { return std::malloc(size ? size : 1); }

void* TakeOrThrow(std::size_t size) {
    if (t_throwing && !Allowed()) throw std::bad_alloc();
    void* p = Take(size);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace talvotest {

void FailNothrowNewAfter(int allowed) {
    t_allowed = allowed < 0 ? 0 : allowed;
    t_throwing = false;
    t_once = false;
}
void FailEveryNewAfter(int allowed) {
    t_allowed = allowed < 0 ? 0 : allowed;
    t_throwing = true;
    t_once = false;
}
void FailOneNewAfter(int allowed) {
    FailEveryNewAfter(allowed);
    t_once = true;
}
void FailOneNothrowNewAfter(int allowed) {
    FailNothrowNewAfter(allowed);
    t_once = true;
}
void FailNothrowNewOfSize(std::size_t bytes, int skip) {
    t_size = bytes;
    t_sizeSkip = skip < 0 ? 0 : skip;
}
bool NewFaultPending() { return t_allowed >= 0 || t_size != 0; }

void ClearNothrowNewFault() {
    t_size = 0;
    t_sizeSkip = 0;
    t_allowed = -1;
    t_throwing = false;
    t_once = false;
}

}  // namespace talvotest

// The stretch engine's zeroed set-up buffers (calloc underneath) count and fail as the throwing
// allocations do; they stand in front of the engine's weak definition.
namespace stretch {
void* AllocateZeroed(std::size_t count, std::size_t size) noexcept;
}
void* stretch::AllocateZeroed(std::size_t count, std::size_t size) noexcept {
    if (t_throwing && !Allowed()) return nullptr;
    return std::calloc(count, size);
}

void* operator new(std::size_t size) { return TakeOrThrow(size); }
void* operator new[](std::size_t size) { return TakeOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllowedOfSize(size) && Allowed() ? Take(size) : nullptr;
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllowedOfSize(size) && Allowed() ? Take(size) : nullptr;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
