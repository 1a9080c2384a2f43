#pragma once
// Fault injection for the allocations that can fail without throwing (new (std::nothrow)): on
// the thread that asks, after `allowed` more of them succeed, every one fails until cleared. A
// program that includes this links tests/support/NothrowNewFault.cpp, which stands in front of
// the library's nothrow operator new (the memory still comes from the library's operator new, so
// every delete matches).

namespace talvotest {

void FailNothrowNewAfter(int allowed);
void ClearNothrowNewFault();

}  // namespace talvotest
