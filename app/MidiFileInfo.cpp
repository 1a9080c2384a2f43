#include "app/MidiFileInfo.h"

#include <cwchar>

#include "foundation/ResString.h"
#include "platform/mfc/File.h"
#include "platform/win/Text.h"
#include "ui/framework/shell/MediaFileSummary.h"

namespace {

enum : UINT { kRecordText = 18457, kRecordNote = 18458, kRecordFlagSet = 18460, kRecordFlagClear = 18461 };

// The file's bytes at a position of its own: a skip past the end is kept, and a read there comes
// short, as a file's would.
class InfoReader {
public:
    InfoReader(CFile* file, LONG* status) : m_file(file), m_status(status), m_length(file->GetLength()) {}
    // At the same place, with a status of its own.
    InfoReader(const InfoReader& other, LONG* status) : InfoReader(other) { m_status = status; }

    ULONGLONG Position() const { return m_at; }
    ULONGLONG Length() const { return m_length; }
    void SeekTo(ULONGLONG at) { m_at = at; }
    void Skip(ULONGLONG n) { m_at += n; }

    // Sets the short status when fewer than n bytes come.
    UINT Read(BYTE* out, UINT n) {
        UINT got = 0;
        if (m_at < m_length) {
            const ULONGLONG left = m_length - m_at;
            const UINT want = left < n ? UINT(left) : n;
            m_file->Seek(LONGLONG(m_at), CFile::begin);
            got = m_file->Read(out, want);
        }
        m_at += got;
        if (got < n) *m_status = kMidiInfoShort;
        for (UINT i = got; i < n; ++i) out[i] = 0;
        return got;
    }
    BYTE Byte() {
        BYTE b = 0;
        Read(&b, 1);
        return b;
    }
    BYTE DataByte() { return BYTE(Byte() & 0x7F); }
    DWORD Be16() {
        BYTE b[2];
        Read(b, 2);
        return DWORD(b[0]) << 8 | b[1];
    }
    DWORD Be32() {
        BYTE b[4];
        Read(b, 4);
        return DWORD(b[0]) << 24 | DWORD(b[1]) << 16 | DWORD(b[2]) << 8 | b[3];
    }
    DWORD Value14() {
        const DWORD high = DataByte();
        return high << 7 | DataByte();
    }
    // Wraps past 32 bits, as the stored word does.
    DWORD VarLen() {
        BYTE b = Byte();
        if (b < 0x80) return b;
        DWORD value = b & 0x7F;
        while (*m_status == kMidiInfoOk) {
            b = Byte();
            value = (value << 7) + (b & 0x7F);
            if (b < 0x80) break;
        }
        return value;
    }
    // 1 "MThd", 2 "MTrk", 0 anything else.
    int ChunkHeader(DWORD* length) {
        BYTE id[4];
        Read(id, 4);
        *length = Be32();
        if (id[0] == 'M' && id[1] == 'T' && id[2] == 'h' && id[3] == 'd') return 1;
        if (id[0] == 'M' && id[1] == 'T' && id[2] == 'r' && id[3] == 'k') return 2;
        return 0;
    }
    LONG* Status() { return m_status; }

private:
    CFile* m_file;
    LONG* m_status;
    ULONGLONG m_length;
    ULONGLONG m_at = 0;
};

// At the declared end of a chunk: the scan may end there when a whole track chunk or the end of
// the file follows. Its reads leave the scan's status alone.
bool ChunkEndsHere(const InfoReader& r) {
    LONG own = kMidiInfoOk;
    InfoReader look(r, &own);
    const ULONGLONG at = r.Position();
    DWORD length = 0;
    const int kind = look.ChunkHeader(&length);
    if (kind == 2 && own == kMidiInfoOk) return at + length + 8 <= r.Length();
    return at == r.Length();
}

// Algorithm of the track scan: up to the first note, the record, the end of the track, the end
// of the chunk when the look-ahead allows it, or a short read. TRUE when something was found.
bool ScanTrack(InfoReader& r, MidiFileInfo* info, DWORD chunkLength) {
    const ULONGLONG start = r.Position();
    BYTE running = 0;
    LONG* status = r.Status();
    while (*status == kMidiInfoOk) {
        if (r.Position() - start == chunkLength && ChunkEndsHere(r)) return false;
        r.VarLen();
        BYTE b = r.Byte();
        if (*status != kMidiInfoOk) return false;
        if (b == 0xF0 || b == 0xF7) {
            const DWORD n = r.VarLen();
            // An empty event has no last byte to look at.
            if (n == 0) continue;
            r.Skip(n - 1);
            if (r.Byte() != 0xF7) r.VarLen();
        } else if (b == 0xFF) {
            const BYTE type = r.Byte();
            if (type == 0x7F) {
                const DWORD n = r.VarLen();
                if (n != 9) {
                    r.Skip(n);
                    continue;
                }
                const DWORD word = r.Be16();
                BYTE three[3];
                r.Read(three, 3);
                const DWORD value = r.Value14();
                BYTE two[2];
                r.Read(two, 2);
                if (*status == kMidiInfoOk && word == 1 && three[0] == 0x21 && three[1] == 0x10 && three[2] == 0x03) {
                    info->hasSeqRecord = 1;
                    info->seqValue = LONG(value);
                    info->seqFlag = two[0];
                    info->seqNote = two[1];
                    return true;
                }
            } else if (type == 0x2F) {
                r.Byte();
                return false;
            } else {
                r.Skip(r.VarLen());
            }
        } else {
            if (b >= 0x80 && b <= 0xEF) {
                running = b;
                b = r.Byte();
            }
            // A status byte of the system kind, or a status byte followed by another.
            if (b >= 0x80) continue;
            switch (running >> 4) {
            case 0x8:
            case 0x9:
                r.DataByte();
                return *status == kMidiInfoOk;
            case 0xA:
            case 0xB:
            case 0xE: r.DataByte(); break;
            default: break;
            }
        }
    }
    return false;
}

// Each of the four texts loaded at its first use and kept from then on (20 characters at most).
LPCWSTR CachedExtension(int slot, UINT id) {
    static WCHAR texts[4][20];
    static bool loaded[4];
    if (!loaded[slot]) {
        const WCHAR* text = LoadResString(id);
        size_t i = 0;
        for (; text && text[i] && i + 1 < 20; ++i) texts[slot][i] = text[i];
        texts[slot][i] = 0;
        loaded[slot] = true;
    }
    return texts[slot];
}

}  // namespace

LONG ReadMidiFileInfoFrom(CFile* file, MidiFileInfo* info) {
    LONG status = kMidiInfoOk;
    if (!file || !info) return kMidiInfoNotMidi;
    InfoReader r(file, &status);
    const ULONGLONG origin = r.Position();
    DWORD length = 0;
    int kind = r.ChunkHeader(&length);
    if (kind != 1 || length < 6) {
        // A 128-byte block may come before the MIDI data.
        status = kMidiInfoOk;
        r.SeekTo(origin + 128);
        kind = r.ChunkHeader(&length);
        if (kind != 1 || length < 6) return status = kMidiInfoNotMidi;
    }
    const DWORD format = r.Be16();
    const DWORD tracks = r.Be16();
    r.Be16();  // the division
    if (status != kMidiInfoOk) return status;
    info->format = LONG(format);
    info->trackCount = format == 0 ? 1 : LONG(tracks) - 1;
    if (format != 1 || tracks != 2) {
        info->hasSeqRecord = 0;
        return status;
    }
    if (length > 6) r.Skip(length - 6);
    int scanned = 0;
    while (scanned < 2) {
        DWORD chunk = 0;
        const int id = r.ChunkHeader(&chunk);
        if (status != kMidiInfoOk) break;
        if (id != 2) {
            r.Skip(chunk);
            continue;
        }
        const bool found = ScanTrack(r, info, chunk);
        if (status != kMidiInfoOk) {
            status = kMidiInfoShort;
            break;
        }
        if (found) break;
        ++scanned;
    }
    return status;
}

BOOL ReadMidiFileInfo(LPCWSTR path, MidiFileInfo* info) {
    if (!path || !info) return FALSE;
    CFile file;
    if (!file.Open(path, CFile::modeRead | CFile::shareDenyNone)) return FALSE;
    const LONG status = ReadMidiFileInfoFrom(&file, info);
    file.Close();
    return status == kMidiInfoOk && info->format >= 0 && info->format <= 2;
}

LONG GetMidiFileKind(LPCWSTR path) {
    if (!path) return 0;
    LPCWSTR ext = FileExtensionOf(path);
    return *ext && _wcsicmp(ext, GetMidiExt4()) == 0 ? 2 : 1;
}

LPCWSTR GetMidiExt1() { return CachedExtension(0, 16714); }
LPCWSTR GetMidiExt2() { return CachedExtension(1, 16716); }
LPCWSTR GetMidiExt3() { return CachedExtension(2, 18063); }
LPCWSTR GetMidiExt4() { return CachedExtension(3, 17584); }

BOOL IsMidiImportFile(LPCWSTR path) {
    if (!path) return FALSE;
    LPCWSTR ext = FileExtensionOf(path);
    if (!*ext) return FALSE;
    for (LPCWSTR known : {GetMidiExt1(), GetMidiExt2(), GetMidiExt3(), GetMidiExt4()})
        if (*known && _wcsicmp(ext, known) == 0) return TRUE;
    return FALSE;
}

CString MidiSeqRecordText(const MidiFileInfo& info) {
    CString flag;
    flag.LoadString(info.seqFlag ? kRecordFlagSet : kRecordFlagClear);
    CString text;
    text.Format(kRecordText, int(info.seqValue), flag.GetString());
    if (info.seqFlag) {
        // A note byte of 12 or more has no name: nothing follows.
        LPCWSTR name = NoteNameOfIndex(int(info.seqNote));
        if (*name) {
            CString note;
            note.Format(kRecordNote, name);
            text += note;
        }
    }
    return text;
}
