/*
 * Forwards the instrument manager's output queries to the MIDI device functions, and its status,
 * warning and refresh calls to the shell, if one is set.
 */
#include "seqengine/InstrMgrHostApp.h"

#include "platform/win/Text.h"
#include "seqengine/MidiDevices.h"

int CInstrMgrHostApp::GetOutputCount() { return GetMidiOutDevCount(); }

std::u16string CInstrMgrHostApp::GetOutputName(int port) { return GetMidiOutDevName(port); }

void CInstrMgrHostApp::SetStatusText(LPCWSTR format, va_list args) {
    if (!m_shell) return;
    // Without a format the arguments stay unread, and the shell gets the null that selects its
    // idle message.
    if (!format) {
        m_shell->ShowStatus(nullptr);
        return;
    }
    WCHAR text[1024] = {};  // all that wvsprintfW writes
    wvsprintfW(text, format, args);
    m_shell->ShowStatus(text);
}

void CInstrMgrHostApp::ShowWarning(LPCWSTR text) {
    if (m_shell) m_shell->Warn(text ? text : u"");
}

void CInstrMgrHostApp::DefinitionsChanged() {
    if (m_shell) m_shell->NotifyDocuments(kDefinitionsChangedHint, 0);
}
