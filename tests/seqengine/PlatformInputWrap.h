#pragma once
// Counts what an input's callback does on the device's own thread: inputs opened with a callback
// function while this is on get a stand-in callback that forwards to theirs and, for each long
// message, counts (CountingAllocator.h, CountingWaits.h) what the call does on that thread.
namespace talvotest {

void CountLongInputCallbacks(bool on);

}  // namespace talvotest
