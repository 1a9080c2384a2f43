// The level history's blocks and the state of its recorder (part of the meter server).
//
// The audio thread fills one block of a small preallocated pool at a time; a full block goes to
// the recorder's writer thread through a fixed queue and comes back, written and zeroed, through
// another. When no block is free the records are dropped and counted; their places stay in the
// file and read as silence, so record indices keep following time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/Types.h"

constexpr int kHistoryPoolBlocks = 4;

struct HistoryBlock {
    BYTE* data = nullptr;                  // page-aligned, block bytes
    std::atomic<LONGLONG> first{-1};       // first record it holds; -1 while free
    std::atomic<ULONGLONG> stamp{0};       // changes whenever the block is taken for new records
};

// Indices of blocks passed one way between exactly two threads.
class HistoryBlockQueue {
public:
    bool Push(int block) {
        unsigned t = m_tail.load(std::memory_order_relaxed);
        if (t - m_head.load(std::memory_order_acquire) >= kSize) return false;
        m_items[t % kSize] = block;
        m_tail.store(t + 1, std::memory_order_release);
        return true;
    }
    bool Pop(int* block) {
        unsigned h = m_head.load(std::memory_order_relaxed);
        if (h == m_tail.load(std::memory_order_acquire)) return false;
        *block = m_items[h % kSize];
        m_head.store(h + 1, std::memory_order_release);
        return true;
    }
    unsigned Size() const { return m_tail.load(std::memory_order_acquire) - m_head.load(std::memory_order_acquire); }
    void Clear() { m_head.store(0), m_tail.store(0); }

private:
    static constexpr unsigned kSize = kHistoryPoolBlocks;
    int m_items[kSize] = {};
    std::atomic<unsigned> m_head{0};
    std::atomic<unsigned> m_tail{0};
};

struct HistoryCacheEntry {
    BYTE* data = nullptr;
    LONGLONG first = -1;
    ULONGLONG lastUse = 0;
};

struct HistoryRecorder {
    std::atomic<bool> recording{false};
    DWORD pagesPerBlock = 4;
    DWORD decimation = 1;
    HANDLE readHandle = nullptr;
    HANDLE writeHandle = nullptr;
    std::u16string fileName;
    LONG pageSize = 4096;
    LONG blockBytes = 0;
    LONG recordBytes = 0;
    LONG recordsPerBlock = 0;
    HistoryBlock blocks[kHistoryPoolBlocks];
    HistoryBlockQueue full;   // audio thread -> writer
    HistoryBlockQueue spare;  // writer -> audio thread
    int current = -1;         // block being filled (audio thread)
    ULONGLONG stampCounter = 0;
    std::atomic<ULONGLONG> total{0};
    ULONGLONG recordsSinceCapture = 0;
    std::atomic<LONGLONG> captureStart{0x7FFFFFFFFFFFFFFFLL};
    std::atomic<LONG> captureNesting{0};
    std::vector<float> accumulators;
    std::atomic<ULONGLONG> dropped{0};
    std::atomic<ULONGLONG> blocksWritten{0};
    std::atomic<HRESULT> writeFailure{0};
    std::vector<LONGLONG> failedBlocks;  // under lock
    std::vector<HistoryCacheEntry> cache;  // under lock
    std::recursive_mutex lock;

    // Writer thread.
    std::thread writer;
    std::counting_semaphore<1 << 20> wake{0};
    std::atomic<bool> stopWriter{false};
    std::atomic<ULONGLONG> flushAsked{0};
    ULONGLONG flushDone = 0;  // under flushLock
    std::mutex flushLock;
    std::condition_variable flushed;
    unsigned random = 0x9E3779B9u;
};
