// Kernel-streaming filters and pins over the platform's filter layer, and the discovery of the
// audio render and capture filters.
#pragma once

#include <vector>

#include "audio/engine/drivers/WaveCore.h"
#include "platform/ks/KsLayer.h"

struct DriverStreamHandle;
class CKsFilter;

class CKsIrpTarget {
public:
    virtual ~CKsIrpTarget() = default;
};

class CKsPin : public CKsIrpTarget {
public:
    struct Packet {
        BYTE* data = nullptr;
        BYTE* block = nullptr;
        talvo::ks::StreamHeader header;
        talvo::ks::Overlapped overlapped;
        // The sharers that have handed this packet in since it last went to the device.
        LONG turns = 0;
    };
    enum : LONG { kMaxSharers = 16 };

    CKsPin(CKsFilter* filter, ULONG id) : m_filter(filter), m_id(id) {}
    ~CKsPin() override;
    virtual BOOL InitConnect() { return TRUE; }

    BOOL Instantiate(LONG packets, BOOL looped);
    BOOL SetFormat(const WAVEFORMATEXTENSIBLE& format);
    BOOL AllocatePackets(LONG deviceFrames, LONG handleFrames, LONG headerBytes);
    BOOL SetState(ULONG state);
    BOOL WritePacket(LONG index, ULONG bytes);
    BOOL ReadPacket(LONG index);
    BOOL IsPacketDone(LONG index) const;
    BOOL GetPosition(ULONGLONG* play, ULONGLONG* write);
    // The allocator framing's frame size, else the extended framing's, else 10 ms of frames.
    ULONG FrameBytes();
    void Close();
    void ClearTurns() {
        for (Packet& p : m_packets) p.turns = 0;
    }

    talvo::ks::Pin* m_handle = nullptr;
    CKsFilter* m_filter;
    ULONG m_id;
    std::vector<talvo::ks::DataRange> m_ranges;
    std::vector<talvo::ks::Identifier> m_interfaces, m_mediums;
    LONG m_directionKind = 0;  // 0 render, 1 capture
    ULONG m_dataFlow = 0;
    ULONG m_communication = 0;
    ULONG m_state = talvo::ks::kStateStop;
    WAVEFORMATEXTENSIBLE m_format{};
    bool m_hasFormat = false;
    ULONG m_packetBytes = 0;
    std::vector<Packet> m_packets;
    BOOL m_looped = FALSE;
    LONG m_headerBytes = 0;
    LONG m_useCount = 0;
    // The stream handles sharing the pin (each one stereo slice of its frames).
    DriverStreamHandle* m_sharers[kMaxSharers] = {};
    ULONGLONG m_playOffset = 0, m_writeOffset = 0;

private:
    void FreePackets();
};

class CPCMAudioPin final : public CKsPin {
public:
    CPCMAudioPin(CKsFilter* filter, ULONG id) : CKsPin(filter, id) { InitConnect(); }
    BOOL InitConnect() override;
};

class CKsFilter : public CKsIrpTarget {
public:
    CKsFilter(std::u16string path, std::u16string friendlyName, std::u16string description, std::u16string hardwareId)
        : m_path(std::move(path)), m_friendlyName(std::move(friendlyName)), m_description(std::move(description)),
          m_hardwareId(std::move(hardwareId)) {}
    ~CKsFilter() override;
    // Opens the filter at the path among the source's (null: the wave devices').
    BOOL Open(const talvo::ks::IFilterSource* source);
    virtual BOOL EnumeratePins() { return FALSE; }
    void DestroyLists();

    talvo::ks::Filter* m_handle = nullptr;
    std::u16string m_path, m_friendlyName, m_description, m_hardwareId;
    std::vector<CKsPin*> m_pins;
    std::vector<CKsPin*> m_renderSinkPins, m_captureSourcePins, m_captureSinkPins, m_renderSourcePins;
    CKsPin* m_renderPin = nullptr;
    CKsPin* m_capturePin = nullptr;
};

class CPCMAudioFilter final : public CKsFilter {
public:
    using CKsFilter::CKsFilter;
    BOOL EnumeratePins() override;
    BOOL CreateRenderPin(const WAVEFORMATEXTENSIBLE& format, LONG packets, LONG deviceFrames, LONG handleFrames,
                         BOOL looped, LONG headerBytes);
    BOOL CreateCapturePin(const WAVEFORMATEXTENSIBLE& format, LONG packets, LONG deviceFrames, LONG handleFrames,
                          LONG headerBytes);

private:
    CKsPin* FindPin(const std::vector<CKsPin*>& pins, const WAVEFORMATEX& format) const;
    BOOL Prepare(CKsPin* pin, const WAVEFORMATEXTENSIBLE& format, LONG packets, LONG deviceFrames, LONG handleFrames,
                 BOOL looped, LONG headerBytes);
};

// A subformat of the wave-format family (the same as the family's in all but the first two bytes).
bool IsWaveFormatFamily(const GUID& subFormat);
// The largest channel count of a pin's audio ranges (88-byte audio ranges of the wave family).
ULONG LargestAudioChannels(const CKsPin& pin);

// Devices never offered: a friendly name holding both words of a row.
struct KsExcludedDevice {
    const char16_t* first;
    const char16_t* second;
};
bool IsExcludedKsDevice(const std::u16string& friendlyName);

using KsFilterList = std::vector<CPCMAudioFilter*>;
// The source's filters (null: the wave devices') of the first category that have an alias in
// each of the others.
BOOL EnumerateKsFilters(const talvo::ks::IFilterSource* source, KsFilterList* list,
                        const talvo::ks::Category* categories, int count, BOOL enumeratePins, BOOL open);

// The discovery state of one device set: the render and capture filters of its source, listed
// once between two releases, and how many cores have entries pointing into the lists. Made with
// the set that owns its kernel-streaming core; used on the editing thread only.
class CKsFilterLists {
public:
    // The filters come from the source, which outlives the lists (null: the wave devices').
    explicit CKsFilterLists(const talvo::ks::IFilterSource* source) : m_source(source) {}
    ~CKsFilterLists() { ReleaseKernelStreamingSupport(); }
    CKsFilterLists(const CKsFilterLists&) = delete;
    CKsFilterLists& operator=(const CKsFilterLists&) = delete;

    BOOL LoadKernelStreamingSupport();
    HRESULT GetKsAudioFilterLists(KsFilterList** render, KsFilterList** capture);
    BOOL ReleaseKernelStreamingSupport();
    // Loaded, and both lists made without a failure.
    bool Usable();
    // The lists are released only when no core holds them.
    void Hold() { ++m_holders; }
    void Drop() {
        if (m_holders > 0) --m_holders;
    }
    bool Held() const { return m_holders > 0; }

private:
    const talvo::ks::IFilterSource* m_source;
    bool m_ready = false;
    KsFilterList* m_render = nullptr;
    KsFilterList* m_capture = nullptr;
    int m_holders = 0;
};
