#pragma once
// The definition a test program's own one takes the place of: the next one after it, looked up
// by its mangled name. Called before main (dlsym may allocate); a missing one ends the program.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace talvotest {

template <class Fn>
Fn NextDefinition(const char* mangled, const char* name) {
    void* found = dlsym(RTLD_NEXT, mangled);
    if (!found) {
        std::fprintf(stderr, "the platform's %s is not loaded\n", name);
        std::abort();
    }
    Fn fn;
    std::memcpy(&fn, &found, sizeof fn);
    return fn;
}

}  // namespace talvotest
