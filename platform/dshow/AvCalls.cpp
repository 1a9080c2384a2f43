#define TALVO_AV_TABLE_ONLY
#include "platform/dshow/AvCalls.h"

#include <cerrno>
#include <string>
#include <type_traits>

#include "platform/win/Debug.h"

namespace talvo::media {
namespace {

// What a call answers while the libraries are missing: no object, or the library's error for
// an absent function.
template <class F>
struct Absent;
template <class R, class... A>
struct Absent<R (*)(A...)> {
    static R Call(A...) {
        if constexpr (std::is_void_v<R>)
            return;
        else if constexpr (std::is_pointer_v<R>)
            return nullptr;
        else if constexpr (std::is_integral_v<R>)
            return static_cast<R>(AVERROR(ENOSYS));
        else
            return R{};
    }
};

AvCalls Load() {
    static const char* const libraries[] = {TALVO_AV_LIBRARIES, nullptr};
    static const char* const names[] = {TALVO_AV_CALLS(TALVO_CALL_NAME)};
    constexpr size_t count = sizeof names / sizeof names[0];
    void* slots[count] = {};
    std::string error;
    AvCalls calls;
    if (OpenSystemLibraryCalls(libraries, names, slots, count, &error)) {
        void** slot = slots;
        TALVO_AV_CALLS(TALVO_CALL_TAKE)
        // The libraries' own messages would go to the terminal; failures are answered as codes.
        calls.av_log_set_level(AV_LOG_QUIET);
        return calls;
    }
    OutputDebugStringA(("The media libraries are missing (" + error + "): no media file can be read or written.\n").c_str());
    // The calls' allocation and result attributes do not belong to the stand-ins' types.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"
#define TALVO_AV_ABSENT(name) calls.name = &Absent<decltype(&::name)>::Call;
    TALVO_AV_CALLS(TALVO_AV_ABSENT)
#undef TALVO_AV_ABSENT
#pragma GCC diagnostic pop
    return calls;
}

}  // namespace

const AvCalls& Av() {
    static const AvCalls calls = Load();
    return calls;
}

}  // namespace talvo::media
