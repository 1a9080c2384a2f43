#include "platform/win/SystemLibrary.h"

#include <dlfcn.h>

#include <vector>

#include "platform/win/FloatControl.h"

namespace talvo {

bool OpenSystemLibraryCalls(const char* const* libraries, const char* const* names, void** slots, size_t count,
                            std::string* error) {
    std::vector<void*> handles;
    {
        // A library's start-up code may set the thread's floating-point modes for all it starts.
        CFloatModesKeeper keepFloatModes;
        for (const char* const* lib = libraries; *lib; ++lib) {
            // Bound as the libraries a program is linked with are: each call at its first use.
            void* handle = dlopen(*lib, RTLD_LAZY | RTLD_LOCAL);
            if (!handle) {
                const char* why = dlerror();
                if (error) *error = std::string(*lib) + " could not be loaded" + (why ? std::string(": ") + why : "");
                return false;
            }
            handles.push_back(handle);
        }
    }
    std::vector<void*> found(count, nullptr);
    for (size_t i = 0; i < count; ++i) {
        for (void* handle : handles)
            if ((found[i] = dlsym(handle, names[i])) != nullptr) break;
        if (!found[i]) {
            if (error) *error = std::string("the call ") + names[i] + " is missing from the system's libraries";
            return false;
        }
    }
    for (size_t i = 0; i < count; ++i) slots[i] = found[i];
    return true;
}

}  // namespace talvo
