/*
 * Collects start-up and shut-down lines in memory and, when the environment names a file, writes
 * them there too.
 */
#include "app/StartupTrace.h"

#include <cstdlib>
#include <cstring>

CStartupTrace::CStartupTrace(bool echoDebugOutput) : m_echo(echoDebugOutput) {
    // If the file can't be opened, m_file stays null and the lines are only kept in memory.
    if (const char* path = std::getenv("TALVO_STARTUP_TRACE"); path && *path) m_file = std::fopen(path, "w");
}

CStartupTrace::~CStartupTrace() {
    if (m_file) std::fclose(m_file);
}

void CStartupTrace::Record(const char* phase, const char* step, const char* outcome) {
    std::string line = std::string(phase) + " " + step + " " + outcome;
    m_lines.push_back(line);
    if (m_file) {
        std::fprintf(m_file, "%s\n", line.c_str());
        // Flushed line by line, so a crash loses no finished step.
        std::fflush(m_file);
    }
}

size_t CStartupTrace::CountOutcome(const char* outcome) const {
    size_t n = 0;
    // The outcome must be the last word: "done" matches "init audio done" but not "init audio
    // undone".
    const size_t len = std::strlen(outcome);
    for (const std::string& l : m_lines)
        if (l.size() > len && l.compare(l.size() - len, len, outcome) == 0 && l[l.size() - len - 1] == ' ') ++n;
    return n;
}

void CStartupTrace::DebugOutput(const std::string& text) {
    if (m_echo) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
    if (!m_file) return;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Empty lines are dropped: "a\n\nb" writes two lines.
        if (end > start) std::fprintf(m_file, "Debug %.*s\n", static_cast<int>(end - start), text.data() + start);
        start = end + 1;
    }
    std::fflush(m_file);
}
