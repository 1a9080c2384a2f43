// A system library opened at its first use instead of at the program's start, with the calls a
// caller needs found in it: a start that never uses it pays neither its loading nor that of the
// libraries it brings.
#pragma once

#include <cstddef>
#include <string>

namespace talvo {

// Opens each of 'libraries' (file names as the loader searches them; null ends the list) and
// fills slots[i] with the call called names[i], from the first library that has it. All or
// nothing: FALSE, with the reason in 'error', when a library does not open or a call is missing
// (the slots are then left null). The libraries stay loaded for the rest of the run.
bool OpenSystemLibraryCalls(const char* const* libraries, const char* const* names, void** slots, size_t count,
                            std::string* error);

}  // namespace talvo

// A table of calls named by a list macro X(name): one member per call, typed as the call's own
// declaration, and the list of their names beside it.
#define TALVO_CALL_MEMBER(name) decltype(&::name) name = nullptr;
#define TALVO_CALL_NAME(name) #name,
// Fills the member 'name' of a table 'calls' from the next of the slots 'slot' walks.
#define TALVO_CALL_TAKE(name) calls.name = reinterpret_cast<decltype(calls.name)>(*slot++);
