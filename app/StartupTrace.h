// The record of start-up and shut-down: one line per step, "<phase> <step> <outcome>", outcome
// done, absent, failed or skipped. Written as it goes to the file $TALVO_STARTUP_TRACE names,
// and kept for whoever asks.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CStartupTrace {
public:
    CStartupTrace();
    ~CStartupTrace();
    CStartupTrace(const CStartupTrace&) = delete;
    CStartupTrace& operator=(const CStartupTrace&) = delete;

    void Record(const char* phase, const char* step, const char* outcome);
    const std::vector<std::string>& Lines() const { return m_lines; }
    size_t CountOutcome(const char* outcome) const;

private:
    std::vector<std::string> m_lines;
    FILE* m_file = nullptr;
};
