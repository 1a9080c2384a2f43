/*
 * Turns open views into a layout stream and builds views from such a stream again. Writing goes
 * view by view: the block header is first written empty and filled in once the state's size is
 * known, and files are written only from a complete stream in memory. Reading is one forward pass
 * by LayoutReader, which matches each block to a factory, has the host make the view, and hands it
 * its state and then its frame record. Sizes in the headers, not what a view happens to read,
 * decide where the next record starts, so one bad view does not spoil those after it.
 */
#include "ui/framework/views/WindowLayout.h"

#include "platform/mfc/MemFile.h"
#include "platform/mfc/MirrorFile.h"
#include "ui/framework/views/AppView.h"
#include "ui/framework/views/AppViewFactory.h"
#include "ui/framework/views/BaseAppFrame.h"
#include "ui/framework/views/LayoutFormat.h"

using namespace layout;

namespace {

BOOL LayoutSeek(CFile* file, ULONGLONG to) { return file->Seek(LONGLONG(to), CFile::begin) == to; }

// Cuts the file back to `to`, so nothing of a dropped instance trails the stream.
void LayoutCutBack(CFile* file, ULONGLONG to) {
    file->Seek(LONGLONG(to), CFile::begin);
    if (file->GetLength() > to) file->SetLength(to);
}

}  // namespace

// p0 is the start of the instance, p1 the view block's header, p2 the start of the state and p3
// its end. The file must be able to seek and shrink, because the header is patched afterwards and
// a failed or empty instance is cut away.
BOOL WriteViewInstance(CFile* file, CBaseAppView* view, int mode) {
    CBaseAppViewFactory* factory = view->GetFactory();
    CBaseAppFrame* frame = view->GetHostFrame();
    if (!factory || !frame) return FALSE;
    const ULONGLONG p0 = file->GetPosition();
    auto fail = [&] {
        LayoutCutBack(file, p0);
        return FALSE;
    };
    if (!WriteHeader(file, {kInstance, kInstancePayload}) || !WriteU32(file, 0) ||
        !WriteGuid(file, frame->GetHostGuid()))
        return fail();
    const ULONGLONG p1 = file->GetPosition();
    // An empty header holds the place; tag and size are known only after SaveState.
    if (!WriteHeader(file, {})) return fail();
    const ULONGLONG p2 = file->GetPosition();
    if (!view->SaveState(file, mode)) return fail();
    const ULONGLONG p3 = file->GetPosition();
    // No state is not a failure: the instance record goes too and the caller carries on with the
    // next view.
    if (p3 == p2) {
        LayoutCutBack(file, p0);
        return TRUE;
    }
    // The size field is a DWORD, so a longer state cannot be recorded; p3 before p2 means the view
    // moved the file back past its own start.
    if (p3 < p2 || p3 - p2 > 0xFFFFFFFFull || file->Failed()) return fail();
    RecordHeader block;
    factory->GetViewType(&block.tag);
    block.size = DWORD(p3 - p2);
    // With p2 at 200 and p3 at 250 the patched size is 50. The second seek returns to 250, or the
    // frame record would overwrite the state.
    if (!LayoutSeek(file, p1) || !WriteHeader(file, block) || !LayoutSeek(file, p3)) return fail();
    // A frame record that cannot be written leaves the stream unreadable after it.
    if (!frame->SaveState(file)) return fail();
    return TRUE;
}

BOOL WriteLayoutStream(CFile* file, LONG currentTrackIndex, const std::vector<CBaseAppView*>& views, int mode) {
    if (!WriteGuid(file, kHeader)) return FALSE;
    // An index of -1 is stored as 0xFFFFFFFF and becomes -1 again in the reader, which then
    // selects track 0 if there are tracks.
    if (!WriteHeader(file, {kCurrentTrack, 4}) || !WriteU32(file, DWORD(currentTrackIndex))) return FALSE;
    for (CBaseAppView* view : views) {
        if (!view->GetHostFrame() || !view->ShouldSaveInstance()) continue;
        if (!WriteViewInstance(file, view, mode)) return FALSE;
    }
    return WriteHeader(file, {kTerminator, 0}) && !file->Failed();
}

BOOL WriteLayoutBytes(LONG currentTrackIndex, const std::vector<CBaseAppView*>& views, int mode,
                      std::vector<BYTE>* out) {
    CMemFile file(1024);
    if (!WriteLayoutStream(&file, currentTrackIndex, views, mode)) return FALSE;
    const UINT length = UINT(file.GetLength());
    std::vector<BYTE> bytes(length);
    file.SeekToBegin();
    if (file.Read(bytes.data(), length) != length) return FALSE;
    // The swap is the last step, so each failure above leaves the caller's bytes alone.
    out->swap(bytes);
    return TRUE;
}

namespace {

// One pass over one stream. Its helpers return FALSE only when reading cannot go on; a view that
// is skipped or fails is counted in the report and they return TRUE.
class LayoutReader {
public:
    LayoutReader(CFile* file, int mode, const CViewRegistry& registry, ILayoutRestoreHost* host,
                 CLayoutReadReport* report)
        : m_file(file), m_mode(mode), m_registry(registry), m_host(host), m_report(*report) {}

    BOOL Run() {
        GUID header;
        if (!ReadGuid(m_file, &header) || header != kHeader) return Damage(u"no layout header");
        for (;;) {
            RecordHeader record;
            if (!ReadHeader(m_file, &record)) return Damage(u"the layout ends without a terminator");
            // Reaching the terminator is not enough: earlier damage or a failed view still gives
            // FALSE, while unknown blocks and refused hosts do not.
            if (record.tag == kTerminator) return !m_report.damaged && m_report.failedViews == 0;
            // Checked before the tag is looked at, so no branch below starts on a record longer
            // than the file.
            if (record.size > BytesLeft(m_file)) return Damage(u"a record runs past the end");
            if (record.tag == kCurrentTrack) {
                if (!CurrentTrack(record.size)) return FALSE;
                continue;
            }
            GUID instanceHost{};
            bool haveInstance = false;
            if (record.tag == kInstance) {
                if (record.size != kInstancePayload) {
                    // An instance record of another size: skip it; its view block follows.
                    m_report.damaged = TRUE;
                    // The view block after it is then read by the next turn of the loop as one
                    // without an instance.
                    if (!Skip(record.size)) return FALSE;
                    continue;
                }
                DWORD reserved;
                if (!ReadU32(m_file, &reserved) || !ReadGuid(m_file, &instanceHost))
                    return Damage(u"an instance record is cut short");
                haveInstance = true;
                // The header of the view block replaces the instance's, so from here on record
                // describes the view's state.
                if (!ReadHeader(m_file, &record)) return Damage(u"an instance has no view block");
                if (record.size > BytesLeft(m_file)) return Damage(u"a view block runs past the end");
            }
            if (!ViewBlock(record, haveInstance, instanceHost)) return FALSE;
        }
    }

private:
    BOOL Damage(const char16_t* what) {
        // Later problems do not replace the first text. The constant FALSE lets callers report and
        // leave in one statement.
        if (!m_report.damaged) m_report.problem = what;
        m_report.damaged = TRUE;
        return FALSE;
    }

    BOOL Skip(ULONGLONG size) {
        // Added in 64 bits, so a large DWORD size cannot wrap round to an earlier position.
        const ULONGLONG to = m_file->GetPosition() + size;
        if (to > m_file->GetLength() || !LayoutSeek(m_file, to)) return Damage(u"a record runs past the end");
        return TRUE;
    }

    BOOL CurrentTrack(DWORD size) {
        if (size != 4) {
            m_report.damaged = TRUE;
            return Skip(size);
        }
        DWORD raw;
        if (!ReadU32(m_file, &raw)) return Damage(u"the current-track record is cut short");
        // The record is read in every mode to stay in step, but only mode 0 moves the current
        // track.
        if (m_mode != 0) return TRUE;
        const LONG index = LONG(raw);
        // With 5 tracks, index 3 is taken as it is, while 7 and -1 both give 0; with no tracks
        // nothing is selected.
        const LONG count = m_host->GetTrackCount();
        if (index >= 0 && index < count)
            m_host->SetCurrentTrackIndex(index);
        else if (count > 0)
            m_host->SetCurrentTrackIndex(0);
        return TRUE;
    }

    // The tag of a frame record at the position, or 0 with the position unchanged.
    UINT PeekFrameRecord() {
        const ULONGLONG at = m_file->GetPosition();
        GUID tag;
        if (BytesLeft(m_file) < 16 || !ReadGuid(m_file, &tag)) return 0;
        LayoutSeek(m_file, at);
        const UINT size = FrameRecordSize(tag);
        // The position is back at the tag, so the size compared here counts the tag as well.
        return size <= BytesLeft(m_file) ? size : 0;
    }

    // A skipped view's frame record goes with it, so the next record is read in step.
    void SkipFrameRecord() {
        if (const UINT size = PeekFrameRecord()) Skip(size);
    }

    BOOL SkipBlock(DWORD size) {
        if (!Skip(size)) return FALSE;
        SkipFrameRecord();
        return TRUE;
    }

    BOOL ViewBlock(const RecordHeader& block, bool haveInstance, const GUID& instanceHost) {
        const ULONGLONG blockEnd = m_file->GetPosition() + block.size;
        // The view whose own type the block names first: a factory that also takes older blocks
        // of other types (a bare placement) must not take another view's block.
        CBaseAppViewFactory* factory = nullptr;
        for (const auto& entry : m_registry.Entries()) {
            GUID type{};
            entry.second->GetViewType(&type);
            if (type == block.tag && entry.second->SupportsStateBlock(&block.tag, block.size)) {
                factory = entry.second;
                break;
            }
        }
        // Second pass, only when no factory owns the tag: the first in registry order that accepts
        // the block gets it.
        for (const auto& entry : m_registry.Entries())
            if (!factory && entry.second->SupportsStateBlock(&block.tag, block.size)) factory = entry.second;
        if (!factory) {
            ++m_report.unknownBlocks;
            return SkipBlock(block.size);
        }
        // A layout read in another mode than 0 is kind 2; in mode 0 the kind is 0 with project
        // layouts loaded and 1 without.
        const int kind = m_mode != 0 ? 2 : (m_host->ProjectLayoutsLoaded() ? 0 : 1);
        if (!factory->SupportsHostKind(kind)) {
            ++m_report.refusedHosts;
            return SkipBlock(block.size);
        }
        GUID host{};
        bool haveHost = false;
        DWORD stateSize = block.size;
        if (haveInstance && IsHostGuid(instanceHost)) {
            host = instanceHost;
            haveHost = true;
        } else if (!haveInstance && block.size >= 16) {
            // Older streams may start the view block with the host.
            const ULONGLONG at = m_file->GetPosition();
            GUID peek;
            if (ReadGuid(m_file, &peek) && IsHostGuid(peek)) {
                host = peek;
                haveHost = true;
                // The host's 16 bytes are already consumed: a block of 60 leaves 44 for the view.
                // Without a host GUID the position goes back and the view gets all 60.
                stateSize -= 16;
            } else {
                LayoutSeek(m_file, at);
            }
        }
        CBaseAppView* view = m_host->CreateView(factory, haveHost ? &host : nullptr);
        if (!view) {
            ++m_report.failedViews;
            // The state is passed over along with the frame record, and TRUE lets the following
            // views still be restored.
            LayoutSeek(m_file, blockEnd);
            SkipFrameRecord();
            return TRUE;
        }
        const BOOL loaded = view->LoadState(m_file, &block.tag, stateSize, m_mode);
        // Whatever the view read, the next record starts at the block's end.
        if (!LayoutSeek(m_file, blockEnd)) return Damage(u"a view block runs past the end");
        if (!loaded) {
            ++m_report.failedViews;
            m_host->DiscardView(view);
            SkipFrameRecord();
            return TRUE;
        }
        if (CBaseAppFrame* frame = view->GetHostFrame()) {
            const ULONGLONG at = m_file->GetPosition();
            if (const UINT size = PeekFrameRecord()) {
                frame->LoadState(m_file);
                // The frame, too, may read more or less than its record; the position is set from
                // the record's size.
                if (!LayoutSeek(m_file, at + size)) return Damage(u"a frame record runs past the end");
            }
        } else {
            SkipFrameRecord();
        }
        // Shown last, once both the view's state and the frame's record are loaded, since showing
        // also restores the frame's position.
        m_host->ShowRestoredView(view);
        ++m_report.restored;
        return TRUE;
    }

    CFile* m_file;
    int m_mode;
    const CViewRegistry& m_registry;
    ILayoutRestoreHost* m_host;
    CLayoutReadReport& m_report;
};

}  // namespace

BOOL ReadWindowLayout(CFile* file, int mode, const CViewRegistry& registry, ILayoutRestoreHost* host,
                      CLayoutReadReport* report) {
    CLayoutReadReport local;
    return LayoutReader(file, mode, registry, host, report ? report : &local).Run();
}

BOOL WriteLayoutFile(LPCTSTR path, LONG currentTrackIndex, const std::vector<CBaseAppView*>& views, int mode) {
    std::vector<BYTE> bytes;
    // The whole stream is built in memory first, so a view that fails to save never gets as far as
    // opening the target.
    if (!WriteLayoutBytes(currentTrackIndex, views, mode, &bytes)) return FALSE;
    CMirrorFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite)) return FALSE;
    if (!file.Write(bytes.data(), UINT(bytes.size()))) {
        // A failed write is given up rather than closed, as Close is what completes the file.
        file.Abort();
        return FALSE;
    }
    return file.Close();
}

BOOL ReadLayoutFile(LPCTSTR path, const CViewRegistry& registry, ILayoutRestoreHost* host, CLayoutReadReport* report) {
    CFile file;
    if (!file.Open(path, CFile::modeRead)) return FALSE;
    // Mode 1 means a layout file leaves the current track alone and asks the factories for host
    // kind 2.
    return ReadWindowLayout(&file, 1, registry, host, report);
}

BOOL IsValidLayoutName(CString& name) {
    // The caller's string stays trimmed even when the name is refused; one of blanks alone becomes
    // empty and fails.
    name.Trim();
    return !name.IsEmpty() && name.FindOneOf(u"\\/:*?\"<>|") < 0;
}
