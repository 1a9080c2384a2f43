// Kernel streaming as this platform offers it: an in-process layer of audio filters and pins
// with the requests the driver back end makes (device interfaces, pin properties, pin creation
// with a wave format, states, allocator framing, the audio position, overlapped stream packets).
// There is no kernel counterpart here: each filter stands on one virtual wave device (a render
// filter on an output, a capture filter on an input), whose clock paces the packets and whose
// capture file receives what is written.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/mm/Wave.h"
#include "platform/win/Types.h"

namespace talvo::ks {

enum : ULONG { kStateStop = 0, kStateAcquire = 1, kStatePause = 2, kStateRun = 3 };
enum : ULONG { kFlowIn = 1, kFlowOut = 2 };
enum : ULONG { kCommNone = 0, kCommSink = 1, kCommSource = 2, kCommBoth = 3 };
enum : ULONG { kOptionPreroll = 2, kOptionLooped = 0x80000000u };
enum : DWORD { kAliasActive = 1, kAliasRemoved = 4 };
enum class Category { Audio, Render, Capture };

extern const GUID kTypeAudio;           // the audio major format
extern const GUID kSubtypeWaveFormatEx;  // its family: the same in every byte but the first two
extern const GUID kSpecifierWaveFormatEx;
extern const GUID kInterfaceStandard;
extern const GUID kMediumStandard;

struct Identifier {
    GUID set;
    ULONG id = 0;
    ULONG flags = 0;
};

// An audio data range; a size other than 88 marks a range of another kind.
struct DataRange {
    ULONG size = 88;
    GUID major{};
    GUID subFormat{};
    ULONG maxChannels = 2;
    ULONG minBits = 8, maxBits = 32;
    ULONG minRate = 8000, maxRate = 192000;
};

struct PinSetup {
    ULONG dataFlow = kFlowIn;  // in: the filter renders what it gets
    ULONG communication = kCommSink;
    std::vector<Identifier> interfaces;
    std::vector<Identifier> mediums;
    std::vector<DataRange> ranges;
    bool dataFlowAnswered = true;
};

struct FilterSetup {
    std::u16string friendlyName, description, hardwareId;
    bool render = true;            // in the render category, else the capture one
    DWORD aliasFlags = kAliasActive;  // of the render or capture alias
    UINT waveDevice = 0;           // the virtual output (render) or input (capture) it stands on
    std::vector<PinSetup> pins;
    ULONG framingBytes = 0;        // allocator framing frame size; 0: not answered
    ULONG framingExBytes = 0;      // the extended framing's first minimum frame size; 0: not answered
};

// A standard streaming pin of one audio range (PCM wave family) with the given channels.
PinSetup StandardPin(ULONG dataFlow, ULONG channels);
// A filter on a virtual device with one such pin (in for render, out for capture).
FilterSetup StandardFilter(const std::u16string& name, bool render, UINT waveDevice, ULONG channels);

// Where the filters come from, given to every call that finds or opens one. A null source stands
// for the wave devices' filters: one per virtual wave device, named after it, with as many
// channels as it takes.
class IFilterSource {
public:
    virtual std::vector<FilterSetup> Filters() const = 0;

protected:
    ~IFilterSource() = default;
};
std::vector<FilterSetup> WaveDeviceFilters();

struct DeviceInterface {
    std::u16string path, friendlyName, description, hardwareId;
};
// Present interfaces of a category among the source's filters, in order.
std::vector<DeviceInterface> EnumerateInterfaces(const IFilterSource* source, Category category);
// The interface's alias in a category: TRUE with its flags when it has one.
BOOL GetInterfaceAlias(const IFilterSource* source, const DeviceInterface& device, Category category, DWORD* flags);

class Filter;
class Pin;

// Null when the path names no filter of the source. The filter keeps its setup as it was then.
Filter* OpenFilter(const IFilterSource* source, const std::u16string& path);
void CloseFilter(Filter* filter);

BOOL GetPinCount(Filter* filter, ULONG* count);
BOOL GetPinDataFlow(Filter* filter, ULONG pin, ULONG* flow);
BOOL GetPinCommunication(Filter* filter, ULONG pin, ULONG* communication);
BOOL GetPinInterfaces(Filter* filter, ULONG pin, std::vector<Identifier>* out);
BOOL GetPinMediums(Filter* filter, ULONG pin, std::vector<Identifier>* out);
BOOL GetPinDataRanges(Filter* filter, ULONG pin, std::vector<DataRange>* out);

// 0, or a Windows error code (ERROR_NO_MATCH when no range of the pin takes the format, the
// device's open error otherwise). The pin starts in STOP.
DWORD CreatePin(Filter* filter, ULONG pinId, const WAVEFORMATEX& format, BOOL looped, Pin** pin);
BOOL SetPinState(Pin* pin, ULONG state);
// The last states requested of a pin, oldest first (at most 16).
std::vector<ULONG> PinStateHistory(const Pin* pin);
BOOL GetAllocatorFraming(Pin* pin, ULONG* frameBytes);
BOOL GetAllocatorFramingEx(Pin* pin, ULONG* minFrameBytes);
// Byte offsets since the pin was created (64 bits).
BOOL GetAudioPosition(Pin* pin, ULONGLONG* play, ULONGLONG* write);

struct StreamHeader {
    ULONG size = 48;
    ULONG frameExtent = 0;
    ULONG dataUsed = 0;
    void* data = nullptr;
    ULONG options = 0;
};

// One overlapped stream request; the event is signalled when the packet is done (the caller
// makes it manual-reset). The record must stay put while the request is out.
struct Overlapped {
    HANDLE event = nullptr;
    StreamHeader* header = nullptr;
    WAVEHDR wave{};  // the layer's own
    Pin* pin = nullptr;
};

// TRUE when the request was taken (it completes later through the event).
BOOL WriteStream(Pin* pin, StreamHeader* header, Overlapped* overlapped);
BOOL ReadStream(Pin* pin, StreamHeader* header, Overlapped* overlapped);
// Every request still out completes at once (their events are signalled).
BOOL CancelPinIo(Pin* pin);
// Cancels what is out, waits for it and closes. Every overlapped record may go afterwards.
void ClosePin(Pin* pin);

}  // namespace talvo::ks
