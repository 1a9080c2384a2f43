// The strip layout of one track window: for every track, folder (list kind 0) and bus (kind 1) row
// its state (top, size mode, hidden flags, height, inline-editor zoom and scroll) and information
// record, the rows' positions, lookups by y, the panes' top rows and name widths, and an undo and
// a redo list of whole layouts, apart from the document's edit history.
#pragma once

#include <deque>
#include <map>
#include <memory>

#include "platform/win/Errors.h"
#include "platform/win/Types.h"

class CBaseDocument;
class CFolderTrackColl;
class CTopologyManager;
class CRecordPreview;

struct StripState {
    int y = 0;
    DWORD sizeMode = 2;
    WORD flags = 0;  // bit 0 hidden by the user, bit 1 hidden in a closed folder
    double zoom = 1.0;
    double scroll = 0.0;
    int height = 18;
    // The height the strip's restore gives back (0: the strip's own default); kept with the
    // layout so that a layout undo gives it back with the height.
    int restore = 0;
};

struct StripInfo {
    BOOL inlineEditor = FALSE;
    // Set for a new row whose roll is on by the user's last choice: it still has to grow to show
    // the roll once its strip is laid out.
    BOOL rollHeightPending = FALSE;
    BOOL isFolder = FALSE;
    int ticks = 960;
    int laneFlag = 1;
    int laneInfo[4] = {0, 0, -1, 1};
    BYTE sizeLock = 0;
    long long peakTime = -1;
    double peakLevel = -300.0;
    BOOL expanded = FALSE;
};

// A fresh state: the default height and the mode it stands for.
void InitStripItemInfo(StripState* state);

class CTVStateManager {
public:
    // The unit of layout undo.
    struct LayoutBlock {
        std::map<int, StripState> states;
        float scale = 1.0f;
        int extra[2] = {0, 0};
        int topIndex[2] = {0, 0};
        int nameWidth[2] = {-1, -1};
    };
    // Entries the undo and redo lists keep.
    static constexpr size_t kUndoDepth = 32;

    explicit CTVStateManager(void* frame = nullptr);
    virtual ~CTVStateManager();
    CTVStateManager(const CTVStateManager&) = delete;
    CTVStateManager& operator=(const CTVStateManager&) = delete;

    void SetDocument(CBaseDocument* doc) { m_document = doc; }
    CBaseDocument* GetDocument() const { return m_document; }

    // ---- Lists and ids ----
    int GetStripCount(int kind);
    int GetVisibleStripCount(int kind);
    HRESULT GetStripIdAt(int kind, int index, int* id);
    HRESULT GetStripIndex(int kind, int id, int* index);

    // ---- States ----
    HRESULT GetStripState(int id, StripState* out) const;
    HRESULT GetStripStateAt(int kind, int index, StripState* out);
    HRESULT SetStripState(int id, const StripState* state);
    // The restore height alone: the positions stay as they are.
    HRESULT SetStripRestoreHeight(int id, int height);
    HRESULT SetStripStateAt(int kind, int index, const StripState* state);
    StripInfo* FindStripInfo(int id);
    HRESULT AddStripState(int id, const StripState* state, const StripInfo* info);
    // Heights at or below the minimum become the minimum, and a mode other than 0 becomes 1; with
    // respectLock a size-locked row is left alone (S_FALSE).
    HRESULT SetStripSize(int kind, int index, int height, int sizeMode, BOOL respectLock);
    HRESULT SetStripVisible(int id, BOOL visible);
    HRESULT SetStripShownInFolder(int id, BOOL shown);
    // A closed folder's members are hidden (bit 1) in the current layout and in every layout the
    // undo and redo lists keep, so neither brings a closed folder's members back.
    HRESULT SetFolderOpen(int folderId, BOOL open);
    // The members' user-hidden bit (bit 0), as a folder hidden by the user hides them.
    HRESULT SetFolderMembersVisible(int folderId, BOOL visible);
    void ToggleSizeLock(int id);
    void StoreDefaultStripHeight(int id, int height);
    HRESULT ClearStripStates();

    // ---- Positions ----
    HRESULT RecalcStripPositions();
    int GetTopIndex(int kind) const { return kind == 0 || kind == 1 ? m_current.topIndex[kind] : 0; }
    void SetTopIndex(int kind, int index);
    HRESULT GetKindNameWidth(int kind, int* width) const;
    HRESULT SetKindNameWidth(int kind, int width);
    HRESULT GetStripTop(int kind, int index, int* y);
    HRESULT FindStripAtY(int kind, int y, StripState* out, int* id, int* index);
    HRESULT GetVisibleStripAt(int kind, int visibleIndex, StripState* out, int* index, int* id, BOOL extrapolate);

    // While one lives, height and visibility changes leave the positions to its end.
    class StripStateBatch {
    public:
        explicit StripStateBatch(CTVStateManager* manager) : m_manager(manager) { m_manager->m_batching = TRUE; }
        ~StripStateBatch() {
            m_manager->m_batching = FALSE;
            m_manager->RecalcStripPositions();
        }
        StripStateBatch(const StripStateBatch&) = delete;
        StripStateBatch& operator=(const StripStateBatch&) = delete;

    private:
        CTVStateManager* m_manager;
    };

    // ---- Layout undo ----
    HRESULT PushLayoutUndo();
    HRESULT BeginPendingLayoutUndo();
    HRESULT CommitPendingLayoutUndo();
    HRESULT CancelPendingLayoutUndo();
    HRESULT UndoLayout();
    HRESULT RedoLayout();
    BOOL HasLayoutUndo() const { return !m_undo.empty(); }
    BOOL HasLayoutRedo() const { return !m_redo.empty(); }
    size_t GetLayoutUndoCount() const { return m_undo.size(); }
    // The time ruler's zoom and origin travel with each layout, so that a layout undo gives the
    // time axis back with the strips.
    float GetLayoutZoom() const { return m_current.scale; }
    void SetLayoutZoom(float zoom, long long origin) {
        m_current.scale = zoom;
        m_current.extra[0] = int(uint32_t(uint64_t(origin)));
        m_current.extra[1] = int(uint32_t(uint64_t(origin) >> 32));
    }

    // Fresh states and records for rows that have none; rows out of any folder are shown.
    HRESULT SyncStripStates(int kind);

    // ---- Inline-editor conversions ----
    static int GetRangeOffset(const StripState& s, int range);
    static int ValueToPixel(const StripState& s, double v, int range, int h);
    static int PixelToValue(const StripState& s, int p, int range);
    static void SetScrollCenter(StripState& s, double c);
    static void SetZoom(StripState& s, double zoom, double c);
    static void SetScroll(StripState& s, double v);
    // A MIDI strip's note rows zoomed and scrolled so that the notes sounding in the track
    // window's visible time fill it (two rows spare each side, at least three rows shown). E_FAIL
    // without the track, E_UNEXPECTED for an audio track or without the window's time ruler,
    // S_FALSE without a state or with no note in view (nothing changes then).
    HRESULT FitNoteRange(int id);
    // The same over a time window given in fixed-point ticks (ticks << 16).
    HRESULT FitNoteRange(int id, long long from, long long thru);

    // The application's heights ("MinStripHeight" of the profile and "DefaultStripHeight" of
    // "Track View"; their defaults without an application).
    static int GetMinStripHeight();
    static int GetDefaultStripHeight();
    // The inline-editor flag a new MIDI track's row starts with: the last one toggled.
    static BOOL GetInlineEditorDefault();

    void* GetFrame() const { return m_frame; }

    // ---- Record previews ----
    // The track's or bus's record-preview entry, made on the first request; null for a folder.
    CRecordPreview* GetTrackEntry(int id);
    // The entry when there is one (no new one is made).
    CRecordPreview* FindTrackEntry(int id) const;
    template <class F>
    void ForEachTrackEntry(F f) {
        for (auto& [id, entry] : m_recordPreviews) f(id, *entry);
    }

private:
    CFolderTrackColl* Folders() const;
    CTopologyManager* Buses() const;
    static void PushFront(std::deque<LayoutBlock>& list, const LayoutBlock& block);

    LayoutBlock m_current;
    LayoutBlock m_saved;
    std::deque<LayoutBlock> m_undo, m_redo;  // newest first
    BOOL m_batching = FALSE;
    std::map<int, StripInfo> m_infos;
    std::map<int, std::unique_ptr<CRecordPreview>> m_recordPreviews;
    BOOL m_pendingUndo = FALSE;
    CBaseDocument* m_document = nullptr;
    void* m_frame;
};
