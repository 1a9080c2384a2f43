// The saved state of the views whose state is only where their frame stands: the placement of
// the frame when not docked, whether it was docked, and its placement when docked. The block is a
// version word (0), the record's size (100) and the record {0, 100, undocked placement, docked
// flag, docked placement}; older layouts kept a bare 44-byte placement, taken as the undocked one.
#pragma once

#include "platform/user/Window.h"
#include "platform/win/Types.h"

class CBaseAppView;
class CFile;

constexpr DWORD kPlacementRecordBytes = 100, kBarePlacementBytes = 44;
// A block claiming more than this is damaged, not a newer layout worth reading whole.
constexpr DWORD kMaxPlacementBlockBytes = 64 * 1024;

struct ViewPlacements {
    WINDOWPLACEMENT undocked{}, docked{};
    BOOL wasDocked = FALSE;
};

// The 8 + 100 bytes of the block.
void PutPlacementBlock(BYTE* block, const ViewPlacements& p);
// The block as a loader is handed it: current for the view's own block type (its record cut to
// 100 bytes, the missing part zero), else a bare placement of exactly 44 bytes. FALSE, out
// untouched, for any other size, a record larger than the block or the bound, or a short read.
BOOL ReadPlacementBlock(CFile* file, BOOL current, DWORD size, ViewPlacements* out);
// A placement of 44 bytes with nothing in it.
WINDOWPLACEMENT EmptyPlacement();
// A placement with a normal rectangle of some size.
BOOL IsPlaced(const WINDOWPLACEMENT& wp);
// The placements put on the view's frame: the docked one, docking it, when it was docked and the
// mode restores docking (2), else the undocked one.
void ApplyViewPlacements(CBaseAppView* view, const ViewPlacements& p, int mode);

// Where the frames of one kind of view were last undocked and docked: shared by every view of
// the kind, so that a view opened later starts where the last one was.
class CPlacementCache {
public:
    CPlacementCache();
    // The frame's present placement taken into the cache of its state, and the block written.
    BOOL Save(CBaseAppView* view, CFile* file);
    // The block read and applied to the view's frame (docked, with mode 2, when it was docked);
    // the caches take its placements.
    BOOL Load(CBaseAppView* view, CFile* file, BOOL current, DWORD size, int mode);
    const ViewPlacements& Get() const { return m_cache; }

private:
    ViewPlacements m_cache;
};
