// A hold on an output device for the length of a send. A device another thread can let go (a
// synth port an edit of the rack replaces or removes) is freed only once no hold on it is left,
// so a thread that took one sends to a live device however the ports change meanwhile. Taking
// and giving back a hold is one atomic count each: the play thread and the timer pass may.
#pragma once

#include <utility>

class CMidiOutDev;

class CMidiOutUse {
public:
    CMidiOutUse() = default;
    // Counts a hold on dev (null: none). The caller must know dev is alive at this moment.
    explicit CMidiOutUse(CMidiOutDev* dev);
    ~CMidiOutUse() { Reset(); }
    CMidiOutUse(CMidiOutUse&& other) noexcept : m_dev(std::exchange(other.m_dev, nullptr)) {}
    CMidiOutUse& operator=(CMidiOutUse&& other) noexcept {
        if (this != &other) {
            Reset();
            m_dev = std::exchange(other.m_dev, nullptr);
        }
        return *this;
    }
    CMidiOutUse(const CMidiOutUse&) = delete;
    CMidiOutUse& operator=(const CMidiOutUse&) = delete;

    CMidiOutDev* Get() const { return m_dev; }
    CMidiOutDev* operator->() const { return m_dev; }
    explicit operator bool() const { return m_dev != nullptr; }
    void Reset();

private:
    CMidiOutDev* m_dev = nullptr;
};
