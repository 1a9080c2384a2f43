// A track's clips on the timeline, kept sorted by where they start sounding, and the cursors
// that walk them: the track stream's play cursor and the disk reader's read cursor each gather
// the clip pieces of consecutive ranges without searching. The list is edited on the
// user-interface thread while streaming is paused; gathering allocates nothing while the piece
// vectors stay within the capacity reserved for them.
#pragma once

#include <vector>

#include "audio/clips/AudEventInTrack.h"
#include "platform/win/Types.h"

struct IClipEffectsPass;
struct IClipPlaySettings;

// A stretch of the timeline during which one entry sounds.
struct CAudClipPiece {
    LONG entry = 0;
    LONG from = 0;
    LONG to = 0;
};

class CAudClipList;

class CAudClipCursor {
public:
    void Reset() { m_depth = 0; }
    void SetNext(LONG next) { m_next = next; }
    LONG GetNext() const { return m_next; }
    LONG GetTop() const { return m_depth > 0 ? m_stack[size_t(m_depth - 1)] : -1; }
    LONG GetAt(LONG i) const { return i >= 0 && i < m_depth ? m_stack[size_t(i)] : -1; }
    LONG GetDepth() const { return m_depth; }

private:
    friend class CAudClipList;
    bool Push(LONG entry);
    void Pop() { --m_depth; }
    std::vector<LONG> m_stack = std::vector<LONG>(32);
    LONG m_next = 0;
    LONG m_depth = 0;
};

// One placed clip with what the streams read of it, worked out when it is placed.
struct CAudClipEntry {
    CAudEventInTrack event;
    IClipPlaySettings* settings = nullptr;  // not owned; null: no fades, unity, centre
    LONG playStart = 0;
    LONG playEnd = 0;
    LONG rawEnd = 0;
};

class CAudClipList {
public:
    CAudClipList();

    LONG GetCount() const { return LONG(m_entries.size()); }
    const CAudClipEntry& At(LONG i) const { return m_entries[size_t(i)]; }
    LONG GetEnd() const { return m_end; }

    // Inserts the entry in play order (among equal ones, first); the index it took.
    LONG Place(const CAudEventInTrack& event, IClipPlaySettings* settings, BOOL link);
    BOOL RemoveAt(LONG index, LONG count);
    void RemoveAll();
    // Exchanges the entries with a list built elsewhere (no allocation, so it is quick inside an
    // edit); the read cursor starts over.
    void SwapEntries(CAudClipList& other);
    void Sort();
    // Largest window end over the entries that have a window (0 when none).
    LONG RecomputeEnd();
    // The clip effects the entries' settings carry, each once, in the order first placed; kept
    // beside the entries (edited and swapped with them).
    const std::vector<IClipEffectsPass*>& GetEffectsPasses() const { return m_passes; }

    BOOL Seek(LONG position, CAudClipCursor& cursor) const;
    // Every piece that sounds in [from, to), continuing from the cursor. FALSE (E_OUTOFMEMORY)
    // when the vector's reserved capacity would be exceeded. effects (may be null): set when a
    // gathered entry has clip effects (cleared first with clear).
    BOOL GatherAll(LONG from, LONG to, CAudClipCursor& cursor, std::vector<CAudClipPiece>& pieces, BOOL clear,
                   BOOL* effects = nullptr) const;
    // The read-ahead's gathering: the read cursor is left at to - limit.
    BOOL GatherForRead(LONG from, LONG to, LONG limit);
    const std::vector<CAudClipPiece>& GetReadPieces() const { return m_readPieces; }
    CAudClipCursor& GetReadCursor() { return m_readCursor; }

    static constexpr size_t kPieceCapacity = 256;
    // Clips with more channels are not streamed (neither read ahead nor rendered).
    static constexpr LONG kMaxStreamChannels = 8;

private:
    bool OrdersBefore(const CAudClipEntry& a, const CAudClipEntry& b) const;
    void PopEnded(CAudClipCursor& cursor, LONG t) const;
    bool AddPiece(std::vector<CAudClipPiece>& pieces, LONG entry, LONG from, LONG to, BOOL* effects) const;

    void CollectPasses();

    std::vector<CAudClipEntry> m_entries;
    std::vector<IClipEffectsPass*> m_passes;
    std::vector<CAudClipPiece> m_readPieces;
    CAudClipCursor m_readCursor;
    CAudClipCursor m_savedCursor;
    LONG m_end = 0;
};
