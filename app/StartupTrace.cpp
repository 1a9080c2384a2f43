#include "app/StartupTrace.h"

#include <cstdlib>
#include <cstring>

CStartupTrace::CStartupTrace() {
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
        std::fflush(m_file);
    }
}

size_t CStartupTrace::CountOutcome(const char* outcome) const {
    size_t n = 0;
    const size_t len = std::strlen(outcome);
    for (const std::string& l : m_lines)
        if (l.size() > len && l.compare(l.size() - len, len, outcome) == 0 && l[l.size() - len - 1] == ' ') ++n;
    return n;
}
