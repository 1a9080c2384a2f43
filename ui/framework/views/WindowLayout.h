// Writing and reading window layouts: a header, the current-track record, per view an instance
// record, its state block and its frame's record, and a terminator. The same stream is a project's
// "WindowInstanceData" bag, a layout file, and (the state block alone) a view type's saved default.
#pragma once

#include <vector>

#include "platform/com/Guid.h"
#include "platform/mfc/String.h"

class CBaseAppView;
class CBaseAppViewFactory;
class CFile;
class CViewRegistry;

// What the reader needs of the program around it: the project's tracks, and making, showing and
// throwing away views (through the factories and the frames in the program; test frames in tests).
class ILayoutRestoreHost {
public:
    // "LoadFromWrkFiles": project layouts restore every view type (host kind 0, else 1).
    virtual BOOL ProjectLayoutsLoaded() = 0;
    virtual LONG GetTrackCount() = 0;
    virtual void SetCurrentTrackIndex(LONG index) = 0;
    // A view of the factory's type in the given host (null: the factory's preferred host); an
    // open single-instance view is reused. Null when none can be made.
    virtual CBaseAppView* CreateView(CBaseAppViewFactory* factory, const GUID* host) = 0;
    // The view refused its state: its frame goes.
    virtual void DiscardView(CBaseAppView* view) = 0;
    // Shows the view, lets its frame restore its position, and records a restored MDI frame.
    virtual void ShowRestoredView(CBaseAppView* view) = 0;

protected:
    ~ILayoutRestoreHost() = default;
};

struct CLayoutReadReport {
    int restored = 0;
    int unknownBlocks = 0;   // no factory takes the block's GUID
    int refusedHosts = 0;    // the factory does not restore in this kind of host
    int failedViews = 0;     // no view could be made, or it refused its state
    BOOL damaged = FALSE;    // the stream is cut short or a size runs past its end
    CString problem;         // what was wrong first
};

// Writes one view; a view that writes nothing leaves no trace. FALSE, with the file cut back to
// where the instance began, when the view or the file fails.
BOOL WriteViewInstance(CFile* file, CBaseAppView* view, int mode);

// Writes the stream for the views in the given order (the caller puts the bottom-most MDI child
// first). currentTrackIndex is -1 when the current track is not in the project.
BOOL WriteLayoutStream(CFile* file, LONG currentTrackIndex, const std::vector<CBaseAppView*>& views, int mode);

// The stream's bytes in *out only when the whole stream was written; *out is untouched otherwise.
BOOL WriteLayoutBytes(LONG currentTrackIndex, const std::vector<CBaseAppView*>& views, int mode,
                      std::vector<BYTE>* out);

// Reads a stream. TRUE when the terminator was reached and no view failed and nothing was damaged.
// Every view that can be restored is, also after blocks that are skipped.
BOOL ReadWindowLayout(CFile* file, int mode, const CViewRegistry& registry, ILayoutRestoreHost* host,
                      CLayoutReadReport* report = nullptr);

// A layout file: written beside the target and moved over it only when complete.
BOOL WriteLayoutFile(LPCTSTR path, LONG currentTrackIndex, const std::vector<CBaseAppView*>& views, int mode);
BOOL ReadLayoutFile(LPCTSTR path, const CViewRegistry& registry, ILayoutRestoreHost* host,
                    CLayoutReadReport* report = nullptr);

// Trims blanks at both ends in place; TRUE when something is left and none of \ / : * ? " < > |.
BOOL IsValidLayoutName(CString& name);
