// The engine's error reporting: its HRESULT codes, the process-wide last engine error word and
// the message record through which long operations report progress to the UI's sink.
#pragma once

#include <string>

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

// The user interface's sink for the progress reports of long engine operations (the UI
// implements it and hands it in as EngineServices' progress slot).
class CAudProgressAdvise {
public:
    // Non-zero to go on, 0 to stop. A range of 0 ends the report.
    virtual BOOL OnProgress(LONG position, LONG range, LPCWSTR text, LPCWSTR caption, DWORD flags) = 0;

protected:
    ~CAudProgressAdvise() = default;
};

// Engine codes (facility 0xCA0); 0xCA1 comes from the application, 0xCA2 from the sequencer and
// document library. A driver code c becomes 0x8CA00000 | c.
#define AUDERR_DEVICE ((HRESULT)0x8CA00000)
#define AUDERR_NODEVICE ((HRESULT)0x8CA00006)
#define AUDERR_ENGINE ((HRESULT)0x8CA00020)
#define AUDERR_FILEREF ((HRESULT)0x8CA00101)
#define AUDERR_FILE_103 ((HRESULT)0x8CA00103)
#define AUDERR_FILE_105 ((HRESULT)0x8CA00105)
#define AUDERR_FILE_106 ((HRESULT)0x8CA00106)
#define AUDERR_FILE_107 ((HRESULT)0x8CA00107)
#define AUDERR_FILE_109 ((HRESULT)0x8CA00109)
#define AUDERR_APP_1 ((HRESULT)0x8CA10001)
#define AUDERR_APP_2 ((HRESULT)0x8CA10002)
#define AUDERR_SEQ ((HRESULT)0x8CA20000)
#define AUDERR_SEQ_VERSION ((HRESULT)0x8CA20008)

inline HRESULT EngineDriverError(DWORD code) { return HRESULT(0x8CA00000u | (code & 0xFFFFu)); }

// The last engine error word (one for the process, not per thread).
void SetLastEngineErrorWord(HRESULT hr);
HRESULT PeekLastEngineErrorWord();
// Stores a failure in the word and gives it back; success codes pass through untouched.
inline HRESULT EngineFail(HRESULT hr) {
    if (FAILED(hr)) SetLastEngineErrorWord(hr);
    return hr;
}

// Class number of the last engine error for the UI's message choice; *code gets its low 16
// bits, *result the whole HRESULT (both optional). The word is cleared in every case.
int GetLastEngineError(WORD* code, HRESULT* result);
// The class of one HRESULT, as above.
int EngineErrorClass(HRESULT hr);

// A progress message reports to the sink it was filled with (the caller's services' progress
// sink); with none it only answers "go on".
struct EngineMessage {
    CAudProgressAdvise* sink = nullptr;
    std::u16string text;
    std::u16string caption;
    bool hasCaption = false;
    DWORD flags = 0;
    bool declined = false;
};

void EngineMessageInit(EngineMessage& message, CAudProgressAdvise* sink, LPCWSTR text, DWORD flags);
// The text from the string table of the program's resource module (256 characters).
void EngineMessageInitFromResource(EngineMessage& message, CAudProgressAdvise* sink, UINT stringId, DWORD flags);
void EngineMessageSetCaption(EngineMessage& message, LPCWSTR caption);
// true to go on; once the sink said stop, false without asking it again.
bool EngineMessageAsk(EngineMessage& message, LONG position, LONG range);
// Ends the report (range 0 to the sink) and empties the record.
void EngineMessageShow(EngineMessage& message);
