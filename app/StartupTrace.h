// The record of start-up and shut-down: one line per step, "<phase> <step> <outcome>", outcome
// done, absent, failed or skipped. Written as it goes to the file $TALVO_STARTUP_TRACE names,
// and kept for whoever asks. Given as the debug output's listener, it writes that output there too,
// each line as "Debug <text>" (notices of services this program lacks among it), and to the
// standard error stream only when echo is set.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/Debug.h"

class CStartupTrace final : public talvo::IDebugOutputListener {
public:
    explicit CStartupTrace(bool echoDebugOutput = false);
    ~CStartupTrace();
    CStartupTrace(const CStartupTrace&) = delete;
    CStartupTrace& operator=(const CStartupTrace&) = delete;

    void Record(const char* phase, const char* step, const char* outcome);
    const std::vector<std::string>& Lines() const { return m_lines; }
    size_t CountOutcome(const char* outcome) const;
    void DebugOutput(const std::string& text) override;

private:
    std::vector<std::string> m_lines;
    FILE* m_file = nullptr;
    bool m_echo = false;
};
