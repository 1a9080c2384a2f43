/*
 * Turns the media browser's state into a byte block and back. Writing fills a zeroed buffer at
 * fixed offsets, so reserved words and the folder's terminator need no code of their own. Reading
 * takes one of two layouts, counts down the bytes it may still use, and fills a local block that
 * is copied out at the very end.
 */
#include "app/views/browser/ExplorerState.h"

#include <algorithm>
#include <cstring>

#include "platform/mfc/File.h"
#include "ui/framework/views/LayoutFormat.h"

namespace {

void PutExplorerDword(BYTE* at, DWORD v) {
    for (int i = 0; i < 4; ++i) at[i] = BYTE(v >> (8 * i));
}

DWORD GetExplorerDword(const BYTE* at) { return DWORD(at[0]) | DWORD(at[1]) << 8 | DWORD(at[2]) << 16 | DWORD(at[3]) << 24; }

// The cast brings the sign back: FF FF FF FF reads as -1, the mark of a slot without a node.
LONG GetExplorerLong(const BYTE* at) { return LONG(GetExplorerDword(at)); }

// A zero-terminated UTF-16 text of at most 'units' units; the room's end ends it otherwise.
std::u16string GetExplorerText(const BYTE* at, size_t units) {
    std::u16string text;
    for (size_t i = 0; i < units; ++i) {
        const char16_t c = char16_t(at[2 * i] | at[2 * i + 1] << 8);
        if (!c) break;
        text.push_back(c);
    }
    return text;
}

// Reads what arrives up to n bytes; the count that came.
UINT ReadExplorerSome(CFile* file, BYTE* into, UINT n) { return n ? file->Read(into, n) : 0; }

}  // namespace

// The result is 732 bytes: 8 of head, 648 of record and 76 of slots. The first word of each of the
// three parts is left at zero.
std::vector<BYTE> PutExplorerBlock(const ExplorerBlock& block) {
    std::vector<BYTE> out(kExplorerBlockBytes, 0);
    const ExplorerRecord& r = block.record;
    BYTE* p = out.data();
    PutExplorerDword(p + 4, kExplorerRecordBytes);
    BYTE* rec = p + 8;
    PutExplorerDword(rec + 4, kExplorerRecordBytes);
    layout::PutPlacementBytes(rec + 8, r.undocked);
    PutExplorerDword(rec + 52, r.wasDocked ? 1 : 0);
    layout::PutPlacementBytes(rec + 56, r.docked);
    PutExplorerDword(rec + 100, DWORD(r.reserved));
    PutExplorerDword(rec + 104, r.folderPaneHidden ? 1 : 0);
    PutExplorerDword(rec + 108, DWORD(r.listMode));
    PutExplorerDword(rec + 112, r.autoPreview ? 1 : 0);
    PutExplorerDword(rec + 116, DWORD(r.outputIndex));
    PutExplorerDword(rec + 120, DWORD(r.folderColumnWidth));
    // At most 261 units are copied, so the last of the 262 stays zero and ends the text: 124 + 2 *
    // 262 = 648, exactly the record's end.
    const size_t n = std::min(r.folder.size(), kExplorerFolderUnits - 1);
    for (size_t i = 0; i < n; ++i) {
        rec[124 + 2 * i] = BYTE(r.folder[i]);
        rec[125 + 2 * i] = BYTE(r.folder[i] >> 8);
    }
    BYTE* slots = rec + kExplorerRecordBytes;
    PutExplorerDword(slots + 4, DWORD(-1));
    PutExplorerDword(slots + 8, kPreviewSlotCount);
    for (int i = 0; i < kPreviewSlotCount; ++i) PutExplorerDword(slots + 12 + 4 * i, DWORD(block.slotNodes[size_t(i)]));
    return out;
}

BOOL ReadExplorerBlock(CFile* file, BOOL current, DWORD size, ExplorerBlock* out) {
    if (!file || !out) return FALSE;
    ExplorerBlock b;
    ExplorerRecord& r = b.record;
    DWORD left = size;
    if (current) {
        BYTE head[8];
        if (left < 8 || file->Read(head, 8) != 8) return FALSE;
        left -= 8;
        // The record's size is the layout's word: only what the block holds is read.
        const DWORD claimed = GetExplorerDword(head + 4);
        // A claimed size larger than the block is cut to what is left, and a record longer than
        // 648 bytes is kept in part. With 700 claimed and present, keep is 648 and the loop below
        // skips 52, which leaves the file at the slots' part.
        const DWORD take = std::min(claimed, left);
        BYTE rec[kExplorerRecordBytes] = {};
        const UINT keep = UINT(std::min<DWORD>(take, kExplorerRecordBytes));
        if (ReadExplorerSome(file, rec, keep) != keep) return FALSE;
        for (DWORD skipped = keep; skipped < take;) {
            BYTE sink[256];
            const UINT n = UINT(std::min<DWORD>(take - skipped, sizeof sink));
            if (file->Read(sink, n) != n) return FALSE;
            skipped += n;
        }
        left -= take;
        // The fixed fields end at 124, where the folder begins; a shorter record cannot give them
        // all.
        if (keep < 124) return FALSE;
        r.undocked = layout::GetPlacementBytes(rec + 8);
        r.wasDocked = GetExplorerDword(rec + 52) != 0;
        r.docked = layout::GetPlacementBytes(rec + 56);
        r.reserved = GetExplorerLong(rec + 100);
        r.folderPaneHidden = GetExplorerDword(rec + 104) != 0;
        r.listMode = GetExplorerLong(rec + 108);
        r.autoPreview = GetExplorerDword(rec + 112) != 0;
        r.outputIndex = GetExplorerLong(rec + 116);
        r.folderColumnWidth = GetExplorerLong(rec + 120);
        r.folder = GetExplorerText(rec + 124, std::min<size_t>((keep - 124) / 2, kExplorerFolderUnits - 1));
        // The slots' part follows a whole record only.
        if (claimed == take && left >= 12) {
            // From here on a short read no longer fails the load: the record stands, and slots not
            // reached keep -1.
            BYTE part[kExplorerSlotPartBytes] = {};
            if (file->Read(part, 12) == 12) {
                left -= 12;
                // The count in the file is held to the ids that fit in the remaining bytes: with
                // 40 bytes left, a count of 16 becomes 10.
                const DWORD count = std::min<DWORD>(GetExplorerDword(part + 8), left / 4);
                for (DWORD i = 0; i < count; ++i) {
                    BYTE id[4];
                    if (file->Read(id, 4) != 4) break;
                    // Ids beyond the sixteenth are read and dropped.
                    if (i < DWORD(kPreviewSlotCount)) {
                        b.slotNodes[i] = GetExplorerLong(id);
                        b.haveSlots = TRUE;
                    }
                }
            }
        }
    } else {
        BYTE rec[kExplorerOldRecordBytes] = {};
        for (int at : {588, 592, 596, 600, 604})
            if (at != 588) PutExplorerDword(rec + at, DWORD(-1));
        const UINT n = UINT(std::min<DWORD>(size, kExplorerOldRecordBytes));
        const UINT got = ReadExplorerSome(file, rec, n);
        // The older record needs its first 68 bytes, the part before the folder. Past that a short
        // read is accepted, and the folder is taken from the bytes that came.
        if (got < 68) return FALSE;
        // This layout starts straight with the placement and holds no docked one, so docked and
        // wasDocked keep their defaults.
        r.undocked = layout::GetPlacementBytes(rec);
        r.reserved = GetExplorerLong(rec + 44);
        r.folderPaneHidden = GetExplorerDword(rec + 48) != 0;
        r.listMode = GetExplorerLong(rec + 52);
        r.autoPreview = GetExplorerDword(rec + 56) != 0;
        r.outputIndex = GetExplorerLong(rec + 60);
        r.folderColumnWidth = GetExplorerLong(rec + 64);
        r.folder = GetExplorerText(rec + 68, std::min<size_t>((got - 68) / 2, 259));
    }
    // An unknown mode becomes details, which keeps the value within the four modes the browser
    // handles.
    if (r.listMode < 0 || r.listMode > 3) r.listMode = 1;
    *out = b;
    return TRUE;
}
