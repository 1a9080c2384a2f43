// Keeps what the program writes for the debugger (OutputDebugString) while it lives, in place of
// the standard error stream.
#pragma once

#include <mutex>
#include <string>
#include <utility>

#include "platform/win/Debug.h"

namespace talvotest {

class DebugText final : public talvo::IDebugOutputListener {
public:
    DebugText() { talvo::SetDebugOutputListener(this); }
    ~DebugText() { talvo::SetDebugOutputListener(nullptr); }
    DebugText(const DebugText&) = delete;
    DebugText& operator=(const DebugText&) = delete;
    void DebugOutput(const std::string& text) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_text += text;
    }
    std::string Text() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_text;
    }
    // What was written since the last take.
    std::string Take() {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::exchange(m_text, {});
    }

private:
    std::mutex m_lock;
    std::string m_text;
};

}  // namespace talvotest
