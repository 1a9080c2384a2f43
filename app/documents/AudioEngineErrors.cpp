/*
 * Turns three kinds of failure into text for the user: the engine's last error, the error a
 * document's own error object holds, and the fault a plug-in left during a save.
 * GetAudioFailureText and ReportAudioEngineError both ask the document first and turn to the
 * engine only when it has nothing; one hands the text back, the other shows it. Reading an error
 * uses it up, so a caller asks once and keeps the text.
 */
#include "app/documents/AudioEngineErrors.h"

#include <string>

#include "audio/engine/AudDocument.h"
#include "audio/engine/EngineError.h"
#include "audio/engine/ErrorUI.h"
#include "model/PlugInSaveFault.h"
#include "model/Seq.h"
#include "model/Track.h"
#include "platform/dshow/ErrorText.h"
#include "platform/mfc/WinApp.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Errors.h"
#include "platform/win/SystemMessage.h"

namespace {

// Several of these texts are format strings whose placeholders must fit the arguments in order:
// source and code for kSourceError; plug-in, owner and cause for the save faults, without the
// owner in the unnamed ones.
constexpr UINT kEngineNotRunning = 16886, kDiskWrite = 16884, kEngineFailed = 17146, kSourceError = 17049,
               kNotAvailable = 17046, kUnnamedFailure = 17048, kPlugInSaveFault = 17384,
               kPlugInSaveFaultUnnamed = 17387, kTrackPlugInSaveFault = 17374, kBusPlugInSaveFault = 17375,
               kBusPlugInSaveFaultUnnamed = 17381;
constexpr DWORD kLookupChars = 1024;

// A missing string yields its number, such as "Message 17049". Used as a format it has no
// placeholders, so the arguments are simply dropped.
CString Loaded(UINT id) {
    CString text;
    if (!text.LoadString(id)) text.Format(u"Message %u", id);
    return text;
}

// The first line names where the error comes from and its number; the source's own text, when
// there is one, follows on the next line.
void Headed(CString* text, LPCWSTR source, HRESULT hr, const CString& detail) {
    text->Format(Loaded(kSourceError).GetString(), source, unsigned(hr));
    if (!detail.IsEmpty()) {
        *text += u"\n";
        *text += detail;
    }
}

// A lookup that answers 0 characters gives an empty string, which callers take as "no text known".
CString Looked(DWORD (*lookup)(HRESULT, WCHAR*, DWORD), HRESULT hr) {
    WCHAR buffer[kLookupChars] = {};
    return lookup(hr, buffer, kLookupChars) ? CString(buffer) : CString();
}

// The system's table goes by the plain Win32 code in the low 16 bits: 0x80070005 is looked up as
// 5.
DWORD SystemText(HRESULT hr, WCHAR* buffer, DWORD length) { return FormatSystemMessageW(HRESULT_CODE(hr), buffer, length); }

}  // namespace

BOOL GetAudioEngineErrorText(CString* text) {
    if (!text) return FALSE;
    text->Empty();
    WORD code = 0;
    HRESULT hr = S_OK;
    const int category = GetLastEngineError(&code, &hr);
    if (category == 0 || category == 4) return FALSE;
    if (category == 17) {
        *text = Loaded(kEngineNotRunning);
        return TRUE;
    }
    // Categories 17 and 18 are settled without looking at hr; only the remaining ones are sorted
    // by its value.
    if (category == 18) {
        *text = Loaded(code == 262 ? kDiskWrite : kEngineFailed);
        return TRUE;
    }
    // Unsigned, because a failing HRESULT is negative and the range test below needs its bit
    // pattern. These codes have facility 4, so no later branch would name their source.
    const DWORD value = DWORD(hr);
    if (value >= 0x80040200u && value <= 0x80040265u) {
        const bool known = value == 0x8004022Au || value == 0x80040207u;
        Headed(text, u"DirectShow", hr, known ? Loaded(kNotAvailable) : Looked(AMGetErrorTextW, hr));
    } else if (HRESULT_FACILITY(hr) == 13) {
        // No Windows Media message table exists here: the first line alone.
        Headed(text, u"Windows Media", hr, CString());
    } else if (HRESULT_FACILITY(hr) == FACILITY_WIN32) {
        Headed(text, u"Win32", hr, Looked(SystemText, hr));
    } else if (hr == E_NOTIMPL) {
        *text = Loaded(kNotAvailable);
    } else if (hr == E_FAIL) {
        *text = Loaded(kUnnamedFailure);
    } else {
        *text = Loaded(kEngineFailed);
    }
    return TRUE;
}

BOOL TakeAudioDocumentErrorText(CAudDocument* document, CString* text) {
    if (!text) return FALSE;
    text->Empty();
    IErrorUI* own = document ? document->GetErrorSink() : nullptr;
    if (!own || !own->HasError()) return FALSE;
    std::u16string pending;
    const BOOL found = own->GetErrorText(&pending) == S_OK && !pending.empty();
    // Cleared even when no text came out, after the text is read; GetAudioFailureText then falls
    // through to the engine's error.
    own->ClearError();
    if (found) *text = pending.c_str();
    return found;
}

BOOL GetAudioFailureText(CAudDocument* document, CString* text) {
    if (!text) return FALSE;
    if (TakeAudioDocumentErrorText(document, text)) return TRUE;
    return GetAudioEngineErrorText(text) && !text->IsEmpty();
}

int ReportAudioEngineError(CAudDocument* document) {
    IErrorUI* own = document ? document->GetErrorSink() : nullptr;
    // HasError answers nonzero while the object holds an error.
    if (own && own->HasError()) {
        own->ShowError();
        return 0;
    }
    CString text;
    if (GetAudioEngineErrorText(&text)) AfxMessageBox(text.GetString(), MB_ICONEXCLAMATION);
    return 0;
}

CString TakePlugInSaveFaultText(CSeq* project) {
    CString text;
    PlugInSaveFault fault;
    if (!TakePlugInSaveFault(&fault)) return text;
    // A bin of the graph is a track's when the node is the track's: it is told by number and name.
    const LONG track = fault.holder == PlugInHolder::kBus && fault.ownerNode >= 0 && project
                           ? project->TrackIdToIndex(fault.ownerNode) : -1;
    CTrack* shown = nullptr;
    if (track >= 0 && SUCCEEDED(project->GetTrack(track, &shown)) && shown) {
        // Changing the holder here steers the choice of message below. The number counts from 1:
        // index 0 with the name Bass gives "1: Bass".
        fault.holder = PlugInHolder::kTrack;
        fault.owner.Format(u"%d: %s", int(track) + 1, shown->GetName() ? shown->GetName() : u"");
    }
    CString cause = Looked(AMGetErrorTextW, fault.hr);
    // The code's text goes in brackets inside the sentence.
    cause.TrimRight(u" .\r\n");
    // Tested after the trim, so a text of nothing but dots and blanks also gives way to the code,
    // such as 0x80004005.
    if (cause.IsEmpty()) cause.Format(u"0x%08X", unsigned(fault.hr));
    // Read after the lookup above, so a bin found to be a track's no longer counts as a bus.
    const bool bus = fault.holder == PlugInHolder::kBus;
    if (fault.owner.IsEmpty()) {
        text.Format(Loaded(bus ? kBusPlugInSaveFaultUnnamed : kPlugInSaveFaultUnnamed).GetString(), fault.plugIn.GetString(),
                    cause.GetString());
        return text;
    }
    const UINT id = fault.holder == PlugInHolder::kTrack ? kTrackPlugInSaveFault : bus ? kBusPlugInSaveFault : kPlugInSaveFault;
    text.Format(Loaded(id).GetString(), fault.plugIn.GetString(), fault.owner.GetString(), cause.GetString());
    return text;
}
