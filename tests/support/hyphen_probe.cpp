// Loads the hyphenation library as the lyrics view does (by its file, functions by name), checks
// its version and prints, for each word of the command line, the result code and what the output
// buffer then holds (nothing when the call left it untouched). The library's path is built in.
// Usage: hyphen_probe WORD...
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

template <typename Fn>
Fn Bind(void* library, const char* name) {
    void* found = dlsym(library, name);
    Fn fn = nullptr;
    if (found) std::memcpy(&fn, &found, sizeof fn);
    return fn;
}

}  // namespace

int main(int argc, char** argv) {
    void* library = dlopen(TALVO_HYPHENATOR, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "hyphen_probe: %s\n", dlerror());
        return 1;
    }
    auto version = Bind<int (*)(int*, int*, int*)>(library, "HyphenGetVersion");
    auto open = Bind<int (*)()>(library, "HyphenOpen");
    auto close = Bind<int (*)()>(library, "HyphenClose");
    auto hyphenate = Bind<int (*)(const char*, char*, int)>(library, "HyphenateWord");
    if (!version || !open || !close || !hyphenate) {
        std::fprintf(stderr, "hyphen_probe: an export is missing\n");
        return 1;
    }
    int major = 0, minor = 0, build = -1;
    version(&major, &minor, &build);
    if (major < 1 || minor < 1 || build < 0) {
        std::fprintf(stderr, "hyphen_probe: version %d.%d.%d is too old\n", major, minor, build);
        return 1;
    }
    open();
    for (int i = 1; i < argc; ++i) {
        char output[256] = {};
        const int code = hyphenate(argv[i], output, sizeof output);
        if (output[0]) {
            std::printf("%d %s\n", code, output);
        } else {
            std::printf("%d\n", code);
        }
    }
    close();
    dlclose(library);
    return 0;
}
