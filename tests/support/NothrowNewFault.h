#pragma once
// Fault injection for allocations: on the thread that asks, after `allowed` more of them succeed,
// every one fails until cleared. FailNothrowNewAfter fails only the allocations that can fail
// without throwing (new (std::nothrow)); FailEveryNewAfter fails the throwing ones too (they throw
// std::bad_alloc); FailOneNewAfter and FailOneNothrowNewAfter fail only the one allocation after
// those, as a passing shortage would. A program that includes this links tests/support/NothrowNewFault.cpp, which
// stands in front of the library's operator new and delete (malloc and free underneath, so every
// delete matches).

#include <cstddef>

namespace talvotest {

void FailNothrowNewAfter(int allowed);
void FailEveryNewAfter(int allowed);
void FailOneNewAfter(int allowed);
void FailOneNothrowNewAfter(int allowed);
// Fails one allocation that can fail without throwing and asks for exactly `bytes`: the one after
// `skip` more of that size succeed (an object of one class, where its size is its own).
void FailNothrowNewOfSize(std::size_t bytes, int skip = 0);
void ClearNothrowNewFault();
// Whether the failure set last is still to come on this thread: no allocation failed since.
bool NewFaultPending();

}  // namespace talvotest
