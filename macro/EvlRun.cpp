// The run driver: one macro text, up to three top-level expressions, the error report.
#include <memory>
#include <new>

#include "foundation/ResString.h"
#include "macro/EvlCore.h"
#include "macro/EvlEvents.h"
#include "platform/user/Input.h"
#include "platform/user/Message.h"
#include "platform/user/MessageBox.h"
#include "platform/win/Text.h"
#include "platform/win/Time.h"

namespace {

// A message's string id is the base plus the error code, so error 10 shows string 16812.
constexpr UINT kIdsRunNoMemory = 17146, kIdsErrorBase = 16802;

// The evaluation stack's frames with the arena they live in: released together.
struct RunMemory {
    std::unique_ptr<CEvlArena> arena;
    EvlScope* scope = nullptr;
};

// Runs after the first and the third expression, so the caller's variable is updated after each.
// If a later expression raises an error, the variable keeps what the last copy gave it. Without a
// result buffer nothing formats the value, and it is freed here instead.
void Append(const EvlRunRequest& r, EvlTypedValue v, EvlScope* scope) {
    if (r.result && r.capacity > 0) EvlFormatValue(v, r.result, r.capacity);
    else EvlFreeValue(v);
    if (r.variableName && r.variable) {
        // The whole 32 bits go back to the caller.
        EvlTypedValue back = EvlGetVariable(r.variableName, scope, TRUE);
        // A value that does not convert to a long leaves the caller's number as it was.
        if (EvlConvert(back, kEvlLong)) *r.variable = static_cast<LONG>(static_cast<int32_t>(back.value));
    }
}

void Report(IEvlHost* host, int code, const CString& detail) {
    WCHAR text[128];
    const WCHAR* meaning = LoadResString(kIdsErrorBase + static_cast<UINT>(code));
    // Error 17 shows its detail as the whole message, without number or meaning.
    if (!detail.IsEmpty() && code == 17) swprintf(text, 128, u"%s", detail.GetString());
    else if (!detail.IsEmpty()) swprintf(text, 128, u"EVL Error %03d:\n  %s\n%s", code, meaning, detail.GetString());
    else swprintf(text, 128, u"EVL Error %03d:\n  %s", code, meaning);
    // A long detail is cut to 127 code units; the terminator is set here whatever swprintf left.
    text[127] = 0;
    if (host) host->WarningBox(text);
}

}  // namespace

EvlSettings& GetEvlSettings() {
    static EvlSettings settings;
    return settings;
}

// The keywords are sorted even when no reader is given; the settings then keep their defaults.
void EvlLoadSettings(int (*readInt)(const WCHAR* key, int defaultValue)) {
    EvlSortKeywords();
    EvlSettings& s = GetEvlSettings();
    if (!readInt) return;
    // A stack too shallow to hold one list, or too deep to allocate, is kept in bounds.
    const int depth = readInt(u"MaxEvalStack", 32);
    // For example 0 becomes 1 and 5000 becomes 4096.
    s.maxEvalStack = depth < 1 ? 1 : depth > 4096 ? 4096 : depth;
    const int heap = readInt(u"HeapInitSize", 4096);
    // A value of 100 becomes 256 bytes; the upper bound is 16,777,216 bytes.
    s.heapInitSize = heap < 256 ? 256u : heap > (1 << 24) ? (1u << 24) : static_cast<DWORD>(heap);
    s.sendMidiRaw = readInt(u"EvlSendMIDIRaw", 0) != 0;
}

BOOL IsEvlRunning() { return EvlState().running; }

// Sets up the shared run state, evaluates the expressions in order and tears the state down again.
// A macro error is caught and reported in here, so the caller sees 1 for it as well.
int RunEvl(const EvlRunRequest& r) {
    EvlRunState& st = EvlState();
    // A request made from inside a running macro ends here, before any shared state is touched.
    if (st.running) return 0;
    st.running = TRUE;
    EvlRegisterEventWords();
    IEvlHost* host = r.host;
    const EvlSettings& settings = GetEvlSettings();
    auto arena = std::unique_ptr<CEvlArena>(new (std::nothrow) CEvlArena(settings.heapInitSize));
    EvlScope* scope = nullptr;
    if (arena) {
        st.arena = arena.get();
        EvlForgetSplits();
        st.host = host;
        st.timebase = r.document ? r.document->GetTimebase() : 960;
        // A document reporting zero or less is treated like no document.
        if (st.timebase <= 0) st.timebase = 960;
        void* mem = arena->Alloc(sizeof(EvlScope));
        void* frames = arena->Alloc(sizeof(EvlRunState::Frame) * static_cast<size_t>(settings.maxEvalStack));
        if (mem && frames) {
            // Scope and frames live in the arena and are never deleted singly; neither may be used
            // after the arena is reset.
            scope = new (mem) EvlScope;
            scope->document = r.document;
            if (r.document) {
                scope->fromTicks = r.document->GetFromTicks();
                scope->thruTicks = r.document->GetThruTicks();
                scope->currentTrack = r.document->GetCurrentTrack();
            }
            st.frames = static_cast<EvlRunState::Frame*>(frames);
            st.maxDepth = settings.maxEvalStack;
            st.depth = 0;
        }
    }
    // A failed arena, scope or frame allocation ends here: a warning, no expression read, and the
    // common teardown below.
    if (!scope) {
        if (host) host->WarningBoxById(kIdsRunNoMemory);
    } else {
        st.argCountErrors = TRUE;
        if (host) host->EscapePressed();  // a press from before the run does not count
        try {
            EvlBindStandard(scope, r.variableName, r.variable);
            size_t pos = 0;
            static const BOOL kRequired[3] = {TRUE, FALSE, FALSE};
            for (int i = 0; i < 3; ++i) {
                // The position carries over between reads, so each pass continues where the last
                // expression ended. Only the first is asked for as required; text that holds one
                // expression leaves the loop at the second read.
                std::unique_ptr<WCHAR[]> e(EvlReadExpression(r.text ? r.text : u"", &pos, kRequired[i], host));
                if (!e) break;
                st.perEvent = EvlPerEvent{};
                // The second expression is the body run over the selected events, and its value
                // does not go into the result.
                if (i == 1) {
                    EvlForEachEvent(e.get(), scope);
                    continue;
                }
                Append(r, EvlEval(e.get(), scope), scope);
            }
        } catch (const EvlErrorCode& error) {
            Report(host, error.code, st.detail);
            if (r.result && r.capacity > 0) {
                const WCHAR kError[] = u"#ERROR#";
                int n = 0;
                // The marker is cut to fit: a capacity of 5 gives "#ERR" and the terminator.
                for (; n + 1 < r.capacity && kError[n]; ++n) r.result[n] = kError[n];
                r.result[n] = 0;
            }
        }
        st.argCountErrors = FALSE;
        // Views are refreshed after an error too, since earlier expressions may already have
        // changed the project.
        if (scope->document) scope->document->RefreshViews();
        st.depth = 0;
        st.frames = nullptr;
    }
    // The state lets go of the arena before it is freed, and the running flag falls last, so that
    // no new run can begin on half-cleared state.
    st.perEvent = EvlPerEvent{};
    EvlForgetSplits();
    st.arena = nullptr;
    arena.reset();
    if (host) host->SetStatusBarText(nullptr);
    st.host = nullptr;
    st.running = FALSE;
    return 1;
}

// Works on a copy, so the caller's request is unchanged. A capacity of 64 becomes 63; a capacity
// of 1 becomes 0, and the result then stays empty even after an error.
int RunEvlText(const EvlRunRequest& request) {
    EvlRunRequest r = request;
    if (r.result && r.capacity > 0) {
        r.result[0] = 0;
        r.capacity -= 1;
    }
    return RunEvl(r);
}

BOOL EvlDecodeMacroFile(const char* bytes, size_t size, CString* text) {
    // Bytes that 1252 leaves undefined, and NULs, make the file unreadable as a whole.
    for (size_t i = 0; i < size; ++i) {
        // The whole file is checked before anything is converted, so on FALSE the caller's text is
        // untouched. A NUL would also end the c_str() copy below early. An empty file is accepted
        // as empty text.
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b == 0 || b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) return FALSE;
    }
    *text = CString(AnsiToUtf16(std::string_view(bytes, size), 1252).c_str());
    return TRUE;
}

// ---- The host over the window layer ----

void CEvlPlatformHost::WarningBox(const WCHAR* text) { MessageBoxW(GetMainWindow(), text, u"EVL", MB_OK | MB_ICONWARNING); }

void CEvlPlatformHost::WarningBoxById(UINT stringId) { WarningBox(LoadResString(stringId)); }

void CEvlPlatformHost::SetStatusBarText(const WCHAR*) {}

HWND CEvlPlatformHost::GetMainWindow() { return nullptr; }

BOOL CEvlPlatformHost::EscapePressed() {
    // The window layer learns of keys only while messages are looked at; a look every few
    // milliseconds keeps long loops cheap.
    static DWORD last = 0;
    const DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF6 to 0x0000000A
    // is 20.
    if (now - last >= 20) {
        last = now;
        MSG msg;
        // The key messages stay queued for whoever handles them next.
        PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE);
    }
    // The high bit means the key is down now, the low bit that it was pressed since the last
    // query, so a quick tap between two polls still counts.
    return (GetAsyncKeyState(VK_ESCAPE) & 0x8001) != 0;
}

CString CEvlPlatformHost::GetMacroFolder() { return CString(); }

CString CEvlPlatformHost::GetMacroLastFolder() { return CString(); }

BOOL CEvlPlatformHost::RunMenuCommand(UINT) { return FALSE; }

// The window layer alone has no dialog to prompt with.
int CEvlPlatformHost::PromptValue(int, const WCHAR*, const WCHAR*, LONG*, LONG, LONG, IEvlDocument*) { return 0; }

// Nor does it open MIDI outputs: there are none to send to.
LONG CEvlPlatformHost::GetMidiOutCount() { return 0; }

BOOL CEvlPlatformHost::SendMidi(LONG, const BYTE*, DWORD) { return FALSE; }
