// A numbered block of system-exclusive data of a project: one or more complete F0 ... F7
// messages with a name, an output port and the auto-send flag. The data lives in a movable,
// zero-filled global memory block that the bank keeps locked while it holds it.
#pragma once

#include <atomic>

#include "foundation/persist/PersistStream.h"
#include "platform/mfc/String.h"
#include "platform/win/Types.h"

class CSeq;
class CFile;

// Results of CSysxBank::ParseHex.
enum : LONG {
    SYSX_PARSE_OK = 0,
    SYSX_PARSE_NO_F0 = 1,  // also for a text without bytes
    SYSX_PARSE_NO_F7 = 2,
    SYSX_PARSE_NO_MEMORY = 3,
    SYSX_PARSE_BAD_CHAR = 4,
};

// Results of CSysxBank::AppendFromFile.
enum : LONG {
    SYSX_APPEND_OK = 0,
    SYSX_APPEND_NO_MEMORY = 1,
    SYSX_APPEND_SHORT = 2,
    SYSX_APPEND_NOT_MESSAGE = 3,  // nothing to append, or not F0 ... F7
};

// Results of CSysxBank::Send.
enum : LONG {
    SYSX_SEND_OK = 0,
    SYSX_SEND_STOPPED = 1,  // by the progress callback
    SYSX_SEND_REFUSED = 2,  // the output refused a packet
    SYSX_SEND_NO_PORT = 3,  // not a hardware or synth-rack port, or no device
};

// Results of CSysxBank::Receive (or the status the progress callback set).
enum : LONG {
    SYSX_RECEIVE_OK = 0,
    SYSX_RECEIVE_NOTHING = 2,
    SYSX_RECEIVE_NOT_MESSAGE = 3,
    SYSX_RECEIVE_NO_MEMORY = 4,
};

// The longest pause between two packets a send takes from the settings file.
inline constexpr int kMaxSysxSendDelayMs = 5000;
// The send settings are read at the first send; this reads them again.
void ReloadSysxSendSettings();

struct ISysxSendProgress {
    virtual ~ISysxSendProgress() = default;
    // Bytes sent so far; FALSE stops the send.
    virtual BOOL OnSendProgress(DWORD sent) = 0;
};

struct ISysxReceiveProgress {
    virtual ~ISysxReceiveProgress() = default;
    // *status may be set to end the recording with that result; FALSE ends the recording.
    virtual BOOL OnReceiveProgress(LONG* status, DWORD received, ULONGLONG availableMemory) = 0;
};

// The paced send of CSysxBank::Send over length bytes of data, to that port of the project's
// engine; the data must stay as it is until this returns.
LONG SendSysxData(CSeq* project, LONG port, const BYTE* data, DWORD length, ISysxSendProgress* progress);

class CSysxBank : public COVKPersistObject {
public:
    enum { kNoNumber = -666 };

    CSysxBank(CSeq* project, LONG number);
    ~CSysxBank() override;

    // A new bank entered in the project's bank table under its number; null when the number is
    // taken (or is no table key) or memory runs out.
    static CSysxBank* Create(CSeq* project, LONG number);
    // A bank of the same number in another project with a copy of the contents; null, with
    // nothing entered, when that project refuses the number or the data cannot be copied.
    CSysxBank* CloneInto(CSeq* project) const;
    CSysxBank(const CSysxBank&) = delete;
    CSysxBank& operator=(const CSysxBank&) = delete;

    CSeq* GetProject() const { return m_pSeq; }
    LONG GetNumber() const { return m_nBank; }
    // The name, valid while the bank and its name are unchanged.
    LPCWSTR GetName() const { return m_strName.GetString(); }
    // A null text gives an empty name.
    void SetName(LPCWSTR text);
    BOOL GetAutoSend() const { return m_bAutoSend; }
    void SetAutoSend(BOOL on) { m_bAutoSend = on ? TRUE : FALSE; }
    LONG GetPort() const { return m_nPort; }
    void SetPort(LONG port);
    DWORD GetLength() const { return m_dwLength; }
    const BYTE* GetData() const { return m_pData; }

    // Length, bytes, port, name and auto-send flag of another bank; FALSE (unchanged) when the
    // data block cannot be had.
    BOOL CopyContentsFrom(const CSysxBank& other);

    // Each change of the data or port below is published to the project's played table (see
    // CSeq::ReadPlayedSysxBank) as a copy, which the play thread and the immediate sends send.
    void ClearData();
    // TRUE, also for count 0; FALSE when the block cannot grow (the old data stays).
    BOOL AppendData(const BYTE* bytes, DWORD count);
    // Appends count bytes of the file; on any failure the block is as before.
    LONG AppendFromFile(CFile* file, DWORD count);

    // Replaces the data with the bytes of a hexadecimal text: blanks, tabs, CR and LF separate;
    // a byte is one or two hex digits. On SYSX_PARSE_BAD_CHAR *errorPos is the character's index.
    LONG ParseHex(LPCWSTR text, LONG* errorPos);
    // Characters of the text FormatHex writes, terminator included: 3n + 2(n / w) + 1, with a
    // width below 4 taken as 4, as FormatHex takes it. Counted in 64 bits: a long bank's text
    // may not fit in any buffer, and FormatHex then refuses it.
    ULONGLONG GetHexTextSize(LONG bytesPerLine) const;
    // "%02X " per byte and CR LF after every full line, then a terminator. FALSE (nothing written
    // beyond a terminator) when capacity is below GetHexTextSize.
    BOOL FormatHex(WCHAR* buffer, DWORD capacity, LONG bytesPerLine) const;

    // Sends the data to the bank's port, numbered over the opened outputs and link of its
    // project's services record (none there: no port), in packets of at most
    // "SysxSendPacketSize" bytes; with "SysxDelayAfterF7" a packet ends after an F7 and the next
    // waits "SysxSendDelayMsecs" after the last packet of any bank. The wait reads the tick count
    // and asks the progress callback. Reads the bank's own memory: the editing thread's send, or
    // a bank in no project's table.
    LONG Send(ISysxSendProgress* progress);
    // Records system-exclusive input onto the end of the data, after sending the request (when
    // given) to every hardware output its project's record has open, until the progress callback
    // says so. Anything but SYSX_RECEIVE_OK leaves the data as it was.
    LONG Receive(ISysxReceiveProgress* progress, const BYTE* request, DWORD requestLength);

    // Version 0: name, i32 number, auto-send byte, i32 port, u32 length, the bytes. A damaged
    // chunk fails and leaves the bank as it was.
    STDMETHOD(Serialize)(DWORD tag, CPersistArchive* archive) override;

private:
    // Takes a block of length bytes (zero-filled) or frees the data for 0; FALSE without memory.
    static BOOL NewBlock(DWORD length, HGLOBAL* handle, BYTE** data);
    void TakeBlock(HGLOBAL handle, BYTE* data, DWORD length);
    // Shrinks back to length bytes (kept in the current block).
    void Truncate(DWORD length);
    // The data and port as they are now go to the project's played table.
    void Publish();

    CSeq* m_pSeq;
    CString m_strName;
    LONG m_nBank;
    BOOL m_bAutoSend = FALSE;
    LONG m_nPort = 0;
    DWORD m_dwLength = 0;
    HGLOBAL m_hData = nullptr;
    BYTE* m_pData = nullptr;
    // While a receive appends on the input thread: it publishes once, at its end.
    std::atomic<bool> m_receiving{false};
};
