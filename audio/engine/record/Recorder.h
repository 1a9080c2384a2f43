// The render engine's record object: which record inputs are armed, how the timeline is cut into
// takes (plain, punch-in/punch-out, loop passes), and the record files those inputs fill. The
// audio thread only converts samples into preallocated disk blocks and queues them; the disk
// thread writes, and the caller's thread creates, finishes and discards the files.
//
// Record inputs are numbered over the input devices: one for a mono device, three for a stereo
// device (left, right, the pair).
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/DcFilter.h"
#include "audio/engine/record/DiskBlockQueue.h"
#include "audio/engine/record/RecordFiles.h"
#include "audio/engine/record/RecordPeakTap.h"
#include "foundation/CritSec.h"
#include "platform/win/Types.h"

struct RecorderServices {
    IRecordFileSystem* files = nullptr;
    IRecordNotices* notices = nullptr;
    // The current document's stop-recording flag; null: the recorder's own.
    std::atomic<BOOL>* stopRequest = nullptr;
    // Null: a narrower file depth only drops the low bits.
    IRecordDither* dither = nullptr;
};

struct RecorderSettings {
    LONG diskRecBufKb = 128;     // "DiskRecBufSize": kilobytes per disk block
    LONG blocksPerInput = 8;     // disk blocks an armed input may have in flight
    LONG fileBits = 16;          // the file bit depth: 16, 24 or 32 (float)
    LONG sampleRate = 44100;
    LONG bufferFrames = 512;     // frames per device buffer (the free-space floor)
    // Bytes a record file may reach; 0: RecordFileSizeLimit(diskRecBufKb).
    ULONGLONG fileSizeLimit = 0;
    LONG maxTakes = 1024;        // take boundaries room, reserved before streaming
    BOOL removeDcOffset = FALSE; // "RemoveDCOffset": the DC filter runs over recorded samples
};

// (2097144 - DiskRecBufSize) KB: 2 GiB less 8 KiB less one disk block.
ULONGLONG RecordFileSizeLimit(LONG diskRecBufKb);

class CRecorder {
public:
    enum : LONG { kIdle = 0, kPrepared = 1, kRecording = 2 };

    CRecorder(const RecorderServices& services, const RecorderSettings& settings);
    ~CRecorder();
    CRecorder(const CRecorder&) = delete;
    CRecorder& operator=(const CRecorder&) = delete;

    // One entry per input device: its channel count (1 or 2).
    HRESULT Create(const LONG* deviceChannels, LONG deviceCount);
    LONG GetRecordInputCount() const { return LONG(m_slots.size()); }
    // The first record input of a device.
    LONG FirstRecordInput(LONG device) const;

    HRESULT Arm(LONG input, BOOL on);
    BOOL IsArmed(LONG input) const;

    // start below 0, or an end of 1 or more before start: E_INVALIDARG. An end below 1 is open.
    HRESULT SetPunchRange(LONG start, LONG end);
    HRESULT ClearPunchRange();
    // -1 -1: none.
    HRESULT SetLoopRange(LONG start, LONG end);
    void SetScrubbing(BOOL on) { m_scrubbing = on; }
    void SetNow(LONG position) { if (!m_scrubbing) m_now = position; }
    LONG GetNow() const { return m_now; }
    void SetTakeOffset(LONG offset) { m_takeOffset = offset; }

    // Between recordings: the sample rate, file depth, device buffer frames (0 keeps a figure)
    // and the DC filter of these settings.
    void SetFileFormat(const RecorderSettings& settings);
    // Before recording starts: checks the free space and lays out the first take.
    HRESULT Prepare();
    // Makes one file per armed input; a failure leaves no file behind.
    HRESULT CreateFiles();
    void MarkRecording();
    // Starts a take at the now position (without a punch range) or arms the punch range; while
    // recording, the audio thread starts the take at the next buffer the inputs hand on.
    HRESULT PunchIn();
    // Ends the open take at the now position; while recording, at the next buffer.
    HRESULT PunchOut();
    LONG GetState() const { return m_state.load(); }
    // Some armed input has its file: made for this recording and not yet finished or discarded
    // (a play marks the recorder recording too, with nothing armed).
    BOOL HasFiles() const;
    // Some input device is inside a take.
    BOOL IsInsideTake() const;
    BOOL IsLoopRecording() const { return m_loopRecording; }
    BOOL StopRequested() const;
    // The last position the input service handed over (the record position).
    LONG GetRecordPosition() const { return m_recordPosition.load(); }

    // ---- Audio thread ----
    // The part of [from, to) that belongs to the device's current take (empty: *writeTo <=
    // *writeFrom). A take that ends in the range moves the device on to the next one; *more is
    // then set when the rest of the range may hold the next take. Each device keeps its own
    // place in the takes: devices hand on their buffers at their own pace.
    HRESULT PunchWindow(LONG device, LONG from, LONG to, LONG* writeFrom, LONG* writeTo, BOOL* more);
    // frames of interleaved device samples (16, 24 packed or 32-bit words) of a device.
    HRESULT WriteBuffer(LONG device, const BYTE* data, LONG frames, LONG deviceBits);
    void SetRecordPosition(LONG position) { m_recordPosition.store(position); }

    // ---- Disk thread ----
    // Writes the queued blocks; a short write stops recording (0x8CA00106). Sends the notices
    // the audio thread could not.
    HRESULT ServiceDisk();
    BOOL HasQueuedBlocks() const;
    // Blocks queued at once, the most seen (for the load figures).
    LONG GetDeepestQueue() const { return m_deepestQueue.load(); }
    LONG GetOverruns() const { return m_overruns.load(); }

    // ---- After recording (the audio thread no longer writes) ----
    HRESULT FinishRecording();
    HRESULT Discard();
    HRESULT TakeClips(LONG input, IRecordTakeSink* sink);
    const std::vector<RecordedTake>& GetTakes(LONG input) const { return m_slots[size_t(input)].takes; }
    std::u16string GetFileName(LONG input) const { return m_slots[size_t(input)].name; }

    // The input's record-peak source, made on the first request (the caller's thread), AddRef'ed;
    // it shows what the input records while it is started.
    HRESULT GetRecordPeakSource(LONG input, IRecordPeakSource** out);
    ULONGLONG GetFileSizeLimit() const { return m_sizeLimit; }

private:
    struct Slot {
        BOOL armed = FALSE;
        LONG channels = 1;
        LONG device = 0;
        IRecordFile* file = nullptr;
        std::u16string name;
        LONG blockAlign = 2;
        LONG blockBytes = 0;
        std::unique_ptr<BYTE[]> storage;
        CDiskBlockQueue full, empty;
        LONG current = -1;  // the block being filled
        LONG filled = 0;
        ULONGLONG bytesHanded = 0;  // bytes written or queued in this recording
        LONGLONG framesOnDisk = 0;
        BOOL failed = FALSE;
        std::vector<RecordedTake> takes;
        // Set once by the caller's thread, read by the audio thread.
        std::atomic<CRecordPeakTap*> tap{nullptr};
        Slot() = default;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() {
            if (CRecordPeakTap* t = tap.load()) t->Release();
        }
    };
    // A take's range: the user-interface thread punches it in and out while the audio thread
    // records along it.
    static constexpr LONG kOpenEnd = -1;
    // An end the audio thread sets at the next frame it records.
    static constexpr LONG kAtNextBuffer = -2;
    struct Take {
        std::atomic<LONG> start{0}, end{kOpenEnd};  // end kOpenEnd: open
    };
    // A punch-in made while the inputs stream, for the audio thread to lay out.
    enum : LONG { kNoPunch = 0, kPunchAsked = 1, kPunchLaying = 2, kPunchOutWhileLaying = 3 };

    // Lays out a take after the counted ones, inside the punch range when one is armed; while
    // recording only the audio thread does.
    void AddTake(LONG a, LONG b);
    void PlaceTake(LONG a, LONG b);
    void ClearTakes();
    // Audio thread: the punch-in asked for since the last buffer becomes a take starting there.
    void LayOutAskedPunch(LONG from);
    // The positions a device handed on for a take: [first, last), none while first is -1.
    std::atomic<LONG>* Span(LONG take, LONG device) { return &m_spans[(size_t(take) * size_t(m_devices) + size_t(device)) * 2]; }
    void RequestStop(DWORD deferredNotice);
    void SendDeferredNotice();
    RecordFormat SlotFormat(const Slot& slot) const;
    // Appends frames of file-format bytes to the slot's blocks (audio thread).
    bool Queue(Slot& slot, const BYTE* bytes, LONG byteCount);
    LONG WriteBlocks(Slot& slot, bool includePartial);
    void CloseFile(Slot& slot);
    void DeleteFile(Slot& slot);
    // Device samples to left-justified 32-bit words.
    static void Widen(int32_t* out, const BYTE* in, LONG samples, LONG deviceBits);
    static LONG Encode(BYTE* out, const int32_t* in, LONG frames, LONG fileBits, LONG stride, LONG first, LONG count);

    RecorderServices m_services;
    RecorderSettings m_settings;
    ULONGLONG m_sizeLimit = 0;
    std::vector<Slot> m_slots;
    std::vector<LONG> m_deviceFirst;
    // Made with the inputs, never reallocated. The takes up to the count are what the other
    // threads read; a take is made in the room past it and then counted. While the inputs
    // stream the audio thread alone adds takes (a user's punch-in it is asked for, and each loop
    // pass), so a punch and a loop wrap never write the same room.
    std::unique_ptr<Take[]> m_takes;
    LONG m_takeRoom = 0;
    std::atomic<LONG> m_takeCount{0};
    // Numbers the takes across this recorder's recordings (it lives as long as its engine).
    std::atomic<LONG> m_takeNumbers{0};
    LONG m_devices = 0;
    // Per device: the take it records along, and whether it is inside it.
    std::unique_ptr<std::atomic<LONG>[]> m_deviceTake;
    std::unique_ptr<std::atomic<BOOL>[]> m_deviceInside;
    // Per take and device: first and last position handed on.
    std::unique_ptr<std::atomic<LONG>[]> m_spans;
    std::atomic<LONG> m_punchAsk{kNoPunch};
    std::atomic<LONG> m_askedEnd{kOpenEnd};
    LONG m_punchIn = -1, m_punchOut = -1;
    BOOL m_punchArmed = FALSE;
    LONG m_loopStart = -1, m_loopEnd = -1;
    std::atomic<BOOL> m_loopRecording{FALSE};
    BOOL m_scrubbing = FALSE;
    LONG m_now = 0;
    LONG m_takeOffset = 0;
    std::atomic<LONG> m_state{kIdle};
    std::atomic<LONG> m_recordPosition{0};
    std::atomic<BOOL> m_ownStop{FALSE};
    std::atomic<DWORD> m_pendingNotice{0};
    std::atomic<LONG> m_deepestQueue{0};
    std::atomic<LONG> m_overruns{0};
    std::unique_ptr<BYTE[]> m_work;  // one chunk of one input, encoded
    std::unique_ptr<int32_t[]> m_wide;  // one chunk of a device, widened
    std::vector<DcFilterState> m_dc;    // per device
    size_t m_workBytes = 0;
    CCritSec m_recordLock;  // the slots' files, against the disk thread
};
