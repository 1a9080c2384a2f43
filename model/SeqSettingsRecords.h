// The project's four settings records: loop, input, output and channel-to-track map. Each is a
// persisted object of its own (not indexed in the table of contents), embedded in the project and
// written as a child of its body. A load that fails leaves the record as it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/persist/PersistStream.h"

// A loop (in force, start, end) that the editing threads write whole and a real-time thread reads
// whole without waiting on a writer: each write fills the next of four records before it names
// it, and a read that a writer may have lapped meanwhile reads again.
class CPublishedLoop {
public:
    CPublishedLoop() = default;
    CPublishedLoop(const CPublishedLoop&) = delete;
    CPublishedLoop& operator=(const CPublishedLoop&) = delete;

    void Store(BOOL inForce, BOOL rewinds, LONGLONG start, LONGLONG end);
    // Whether the loop is in force, with its start and end and (when asked) whether the transport
    // goes back to the start when it stops while the loop is armed; takes no lock.
    BOOL Load(LONGLONG* start, LONGLONG* end, BOOL* rewinds = nullptr) const;

private:
    struct Record {
        std::atomic<LONGLONG> start{0}, end{0};
        std::atomic<BOOL> inForce{FALSE}, rewinds{FALSE};
    };
    static constexpr uint32_t kRecords = 4;
    Record m_records[kRecords];
    std::atomic<uint32_t> m_named{0};
    std::mutex m_writers;
};

class CSeqShuttleProps : public COVKPersistObject {
public:
    CSeqShuttleProps();
    CSeqShuttleProps(const CSeqShuttleProps& other);
    CSeqShuttleProps& operator=(const CSeqShuttleProps&) = delete;
    void CopyFrom(const CSeqShuttleProps& other);

    BOOL IsInlineOnly() override { return TRUE; }
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

    // The loop is in force when it is both enabled and armed.
    BOOL IsLoopInForce() const { return m_loopEnable && m_loopArmed; }
    // Enabled and armed (or neither) from start to end, published.
    void SetLoop(BOOL inForce, LONGLONG start, LONGLONG end);
    // The fields as they stand become the loop the real-time threads read; a copy and a load
    // publish by themselves, a caller that sets the fields one by one publishes when done.
    void PublishLoop() {
        m_published.Store(IsLoopInForce(), m_rewindToLoopStart && m_loopArmed, m_loopStart, m_loopEnd);
    }
    // The loop last published, for a real-time thread: whether it is in force, start and end, and
    // whether rewinding to its start is on while it is armed.
    BOOL ReadPublishedLoop(LONGLONG* start, LONGLONG* end, BOOL* rewinds = nullptr) const {
        return m_published.Load(start, end, rewinds);
    }

    BOOL m_loopEnable = FALSE;
    BOOL m_rewindToLoopStart = FALSE;
    BOOL m_loopArmed = FALSE;
    LONGLONG m_loopStart = 0;          // fixed-point ticks (ticks << 16)
    LONGLONG m_loopEnd = 0xF000000;    // 3840 ticks: one 4/4 measure

private:
    CPublishedLoop m_published;
};

class CSeqInputProps : public COVKPersistObject {
public:
    CSeqInputProps();
    CSeqInputProps(const CSeqInputProps& other);
    CSeqInputProps& operator=(const CSeqInputProps&) = delete;
    void CopyFrom(const CSeqInputProps& other);

    BOOL IsInlineOnly() override { return TRUE; }
    // Writes the input word and -1; a load reads both and keeps the record as it is.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

    DWORD m_inputWord = 91;
    LONG m_inputWord2 = -1;
};

class CSeqOutputProps : public COVKPersistObject {
public:
    static constexpr LONG kMaxPorts = 64;

    CSeqOutputProps();
    CSeqOutputProps(const CSeqOutputProps& other);
    CSeqOutputProps& operator=(const CSeqOutputProps&) = delete;
    // The persistent base and every field, both lists included.
    void CopyFrom(const CSeqOutputProps& other);

    BOOL IsInlineOnly() override { return TRUE; }
    STDMETHOD(Load)(IStream* stream) override;
    // A stored list count outside 0..64 fails the load (STG_E_DOCFILECORRUPT).
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

    // FALSE (list unchanged) for a count outside 0..64 or null entries with a count.
    BOOL SetPortList1(const BYTE* ports, LONG count);
    BOOL SetPortList2(const BYTE* ports, LONG count);

    BOOL m_fastCpu;
    BOOL m_outFlag1 = TRUE;
    BOOL m_outFlag2 = FALSE;
    BOOL m_outFlag3 = FALSE;
    BOOL m_outFlag4 = FALSE;
    DWORD m_outWord1 = 0;
    BOOL m_outFlag5 = FALSE;
    DWORD m_outWord2 = 0;
    BOOL m_outFlag6 = FALSE;
    LONG m_portList2Count = 0;
    LONG m_portList1Count = 0;
    BYTE m_portList1[kMaxPorts] = {};
    BYTE m_portList2[kMaxPorts] = {};

private:
    HRESULT SerializeList(CPersistArchive* archive, LONG* count, BYTE* list);
};

class CSeqChan2Track : public COVKPersistObject {
public:
    CSeqChan2Track();
    CSeqChan2Track(const CSeqChan2Track& other);
    CSeqChan2Track& operator=(const CSeqChan2Track&) = delete;
    void CopyFrom(const CSeqChan2Track& other);

    BOOL IsInlineOnly() override { return TRUE; }
    STDMETHOD(Load)(IStream* stream) override;
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

    // The highest entry: a track number up to 2048, shown one-based, held zero-based.
    static constexpr WORD kMaxEntry = 2047;
    BOOL m_enabled = FALSE;
    // Version 0 holds each entry as a byte (255 for any larger one), version 1 the whole words.
    WORD m_map[16] = {};
};
