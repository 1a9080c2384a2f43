// Memory streams for the fuzz drivers: one holding the input's bytes, and what a stream holds.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Stream.h"

// A memory stream with a copy of the bytes, at its start; empty when none can be made.
inline ComPtr<IStream> FuzzStreamOver(const unsigned char* data, size_t size) {
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return {};
    ULONG put = 0;
    if (size) stream->Write(data, static_cast<ULONG>(size), &put);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    return stream;
}

// An empty memory stream to save into.
inline ComPtr<IStream> FuzzEmptyStream() { return FuzzStreamOver(nullptr, 0); }

// Every byte the stream holds, read from its start.
inline std::vector<unsigned char> FuzzStreamBytes(IStream* stream) {
    std::vector<unsigned char> bytes;
    ULARGE_INTEGER end{};
    if (!stream || FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end))) return bytes;
    bytes.resize(static_cast<size_t>(end.QuadPart));
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    ULONG got = 0;
    if (!bytes.empty()) stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &got);
    bytes.resize(got);
    return bytes;
}
