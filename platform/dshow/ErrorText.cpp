/*
 * Turns a media graph result code into an English sentence by searching one constant table for
 * that exact value. The caller's buffer gets as much of the sentence as fits, closed with a zero.
 */
#include "platform/dshow/ErrorText.h"

#include <algorithm>
#include <iterator>

#include "platform/dshow/FilterGraph.h"

namespace {

// One row of the table. The text points to a literal, so it lives as long as the program and is
// not freed.
struct ErrorText {
    HRESULT hr;
    const char16_t* text;
};

// The order of the rows does not matter as long as no code appears twice, since the search stops
// at the first match. Two success codes for duplicate names and missing stop times have texts as
// well, beside the one for no more items; S_OK has none and so yields 0.
constexpr ErrorText kTexts[] = {
    {VFW_E_INVALIDMEDIATYPE, u"The media type is not valid."},
    {VFW_E_NO_ACCEPTABLE_TYPES, u"The pins have no media type in common."},
    {VFW_E_INVALID_DIRECTION, u"Two pins of the same direction cannot be connected."},
    {VFW_E_NOT_CONNECTED, u"The pin is not connected."},
    {VFW_E_NO_ALLOCATOR, u"No sample buffer allocator is available."},
    {VFW_E_RUNTIME_ERROR, u"An error occurred while the media was streaming."},
    {VFW_E_BADALIGN, u"The buffer alignment is not valid."},
    {VFW_E_ALREADY_COMMITTED, u"The allocator's buffers cannot change while they are committed."},
    {VFW_E_BUFFERS_OUTSTANDING, u"Sample buffers are still in use."},
    {VFW_E_NOT_COMMITTED, u"The allocator has no committed buffers."},
    {VFW_E_SIZENOTSET, u"The allocator's buffer size has not been set."},
    {VFW_E_ALREADY_CONNECTED, u"The pin is already connected."},
    {VFW_E_NOT_FOUND, u"The file or object could not be found."},
    {VFW_E_CANNOT_CONNECT, u"No combination of filters connects these pins."},
    {VFW_E_NOT_STOPPED, u"The operation needs the graph to be stopped."},
    {VFW_E_WRONG_STATE, u"The operation is not possible in the graph's present state."},
    {VFW_E_TYPE_NOT_ACCEPTED, u"The media type was not accepted."},
    {VFW_E_NO_TRANSPORT, u"The pins cannot agree on how to pass samples."},
    {VFW_E_DUPLICATE_NAME, u"A filter of this name is already in the graph."},
    {VFW_S_DUPLICATE_NAME, u"The filter was added under a numbered name."},
    {VFW_E_TIMEOUT, u"The operation timed out."},
    {VFW_E_INVALID_FILE_FORMAT, u"The file is damaged or not in the format its name suggests."},
    {VFW_E_UNKNOWN_FILE_TYPE, u"The media type of this file is not recognized."},
    {VFW_E_SAMPLE_TIME_NOT_SET, u"The sample has no time stamp."},
    {VFW_E_MEDIA_TIME_NOT_SET, u"The sample has no media time."},
    {VFW_E_NOT_IN_GRAPH, u"The filter is not in the graph."},
    {VFW_E_UNSUPPORTED_STREAM, u"The file holds no stream that can be played."},
    {VFW_S_NO_MORE_ITEMS, u"There are no more items."},
    {VFW_S_NO_STOP_TIME, u"The sample has a start time but no stop time."},
    {E_FAIL, u"Unspecified error."},
    {E_OUTOFMEMORY, u"Not enough memory is available."},
    {E_INVALIDARG, u"One or more arguments are not valid."},
    {E_POINTER, u"A pointer that is needed is missing."},
    {E_NOTIMPL, u"The operation is not available."},
    {E_ABORT, u"The operation was cancelled."},
    {E_UNEXPECTED, u"The operation failed unexpectedly."},
    {E_ACCESSDENIED, u"Access is denied."},
};

}  // namespace

DWORD AMGetErrorTextW(HRESULT hr, WCHAR* buffer, DWORD length) {
    if (!buffer || length == 0) return 0;
    // The whole value is compared, severity and facility included, so a code that differs in one
    // bit counts as unknown.
    const auto* it = std::find_if(std::begin(kTexts), std::end(kTexts), [&](const ErrorText& e) { return e.hr == hr; });
    if (it == std::end(kTexts)) return 0;
    DWORD n = 0;
    // One place is kept for the terminating zero. With length 4, "The pin is not connected." gives
    // "The" and the result 3; with length 1 just the zero is written and the result is 0, the same
    // number as for an unknown code.
    while (it->text[n] && n + 1 < length) {
        buffer[n] = it->text[n];
        ++n;
    }
    buffer[n] = 0;
    return n;
}
