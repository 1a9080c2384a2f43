// Shared by the surround tests: engine settings with a chosen number of stereo output ports, and
// a configuration saved to and loaded from plain bytes.
#pragma once

#include <cstring>
#include <vector>

#include "audio/engine/Config.h"
#include "audio/graph/surround/SurroundConfig.h"
#include "platform/com/Stream.h"
#include "platform/win/Memory.h"

namespace surroundtest {

// Real engine settings whose active outputs are the enabled stereo ports.
class PortSettings {
public:
    explicit PortSettings(int ports) {
        config.SetActiveRows(std::vector<ActiveDeviceRow>(size_t(ports), ActiveDeviceRow{0, 1}), {});
    }
    IAudConfig* get() { return &config; }

private:
    CConfig config{nullptr};
};

inline std::vector<BYTE> StreamBytes(IStream* stream) {
    HGLOBAL block = nullptr;
    GetHGlobalFromStream(stream, &block);
    STATSTG stat = {};
    stream->Stat(&stat, STATFLAG_NONAME);
    std::vector<BYTE> bytes(size_t(stat.cbSize.QuadPart));
    if (!bytes.empty()) {
        const BYTE* p = static_cast<const BYTE*>(GlobalLock(block));
        std::memcpy(bytes.data(), p, bytes.size());
        GlobalUnlock(block);
    }
    return bytes;
}

inline HRESULT Save(CSurroundConfig& config, std::vector<BYTE>* out) {
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) return hr;
    hr = config.Save(stream, TRUE);
    *out = StreamBytes(stream);
    stream->Release();
    return hr;
}

inline HRESULT Load(CSurroundConfig& config, const std::vector<BYTE>& bytes) {
    IStream* stream = nullptr;
    HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    if (!bytes.empty()) stream->Write(bytes.data(), ULONG(bytes.size()), &written);
    LARGE_INTEGER zero;
    zero.QuadPart = 0;
    stream->Seek(zero, STREAM_SEEK_SET, nullptr);
    hr = config.Load(stream);
    stream->Release();
    return hr;
}

}  // namespace surroundtest
