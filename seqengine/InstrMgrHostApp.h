// The small host interface the instrument-definition manager is given: the hardware outputs by
// port, the main frame's status line, a warning box and the refresh of open projects.
#pragma once

#include <cstdarg>
#include <string>

#include "platform/win/Types.h"

struct IInstrMgrHostApp {
    virtual ~IInstrMgrHostApp() = default;
    virtual int GetOutputCount() = 0;
    virtual std::u16string GetOutputName(int port) = 0;
    // wvsprintfW-style; a null format shows the frame's idle message.
    virtual void SetStatusText(LPCWSTR format, va_list args) = 0;
    virtual void ShowWarning(LPCWSTR text) = 0;
    virtual void DefinitionsChanged() = 0;
};

// What the application shell does for it; without one the three calls do nothing.
struct IInstrMgrShell {
    virtual ~IInstrMgrShell() = default;
    // Null: the idle message. Nothing when the frame has no status window.
    virtual void ShowStatus(LPCWSTR text) = 0;
    // An exclamation box with help id 0.
    virtual void Warn(LPCWSTR text) = 0;
    // Every open project document with the hint and value.
    virtual void NotifyDocuments(LONG hint, LONG value) = 0;
};

class CInstrMgrHostApp : public IInstrMgrHostApp {
public:
    explicit CInstrMgrHostApp(IInstrMgrShell* shell = nullptr) : m_shell(shell) {}
    void SetShell(IInstrMgrShell* shell) { m_shell = shell; }

    int GetOutputCount() override;
    std::u16string GetOutputName(int port) override;
    void SetStatusText(LPCWSTR format, va_list args) override;
    void ShowWarning(LPCWSTR text) override;
    void DefinitionsChanged() override;

    static constexpr LONG kDefinitionsChangedHint = 25;

private:
    IInstrMgrShell* m_shell;
};
