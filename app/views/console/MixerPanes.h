// The console's three strip panes: the tracks (one strip per track in track order, an audio or a
// MIDI strip after the track's kind, moved by dragging, added from its menu), the buses (one strip per bus in bus order, moved by dragging, added from its
// menu) and the mains (the one output strip); the bus and mains panes' menus open the show-strips
// dialog.
#pragma once

#include "app/views/console/MixerBaseView.h"

class CFenwirthDoc;
class CMixerBusStrip;
class CMixerOutputStrip;
class CTopologyManager;

// What the track pane's rebuild reads of its project: its tracks in order.
struct IMixerTrackList {
    // The tracks without the reserved one.
    virtual LONG CountTracks() = 0;
    // The key of the track at a place; FALSE when the project gives no track there.
    virtual BOOL KeyAt(LONG index, int* key) = 0;
    virtual BOOL HasKey(int key) = 0;
    // The current track's key; -1 for none or the reserved track.
    virtual int CurrentKey() = 0;

protected:
    ~IMixerTrackList() = default;
};

class CMixerTrackView : public CMixerBaseView {
    DECLARE_DYNCREATE(CMixerTrackView)
public:
    static constexpr UINT kCmdInsertAudioTrack = 33445, kCmdInsertMidiTrack = 33446;
    CMixerTrackView();
    LPCWSTR GetPaneName() const override { return u"trackpane"; }
    // Strips kept for tracks that are still there, new ones made, in track order. A place the
    // project gives no track for is passed over (S_FALSE): the strips of the other tracks are kept
    // or made, a strip whose track is gone is freed, one whose track is still there is kept.
    HRESULT BuildStrips() override;
    // A strip dropped on another moves its track there, one step of the history.
    void MoveStrip(int from, int to) override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* extra) override;
    BOOL SaveState(CFile* file, BOOL asTemplate) override;
    BOOL LoadState(CFile* file, const GUID* blockId, DWORD size, int mode) override;

    // Its menu: Insert Audio Track (with its first clip) and Insert MIDI Track, after the last
    // track, grayed while recording and when the project holds all the tracks it can; the
    // show-strips dialog; a track template imported after the last track, with or without the
    // import switches asked first.
    void OnContextMenu(CWnd* wnd, CPoint pos);

    // The two inserts of the pane's and the strips' menus: whether a track can be inserted now,
    // and one inserted for the command at a display position (-1: after the last) as one step.
    // S_FALSE for a command that is no insert.
    static BOOL CanInsertTrack(CFenwirthDoc* doc);
    static HRESULT InsertTrackFor(CFenwirthDoc* doc, UINT command, LONG position);

protected:
    DECLARE_MESSAGE_MAP()

protected:
    // The rebuild over the tracks it is given (BuildStrips gives the document's).
    HRESULT BuildStripsFrom(IMixerTrackList& tracks);
    // The strip of a track, its window made later (MakeStripWindow), when it comes near the sight.
    virtual CMixerBaseStrip* CreateTrackStrip(int key);
    BOOL MakeStripWindow(CMixerBaseStrip* strip) override;
};

class CMixerBusStrip;

// What the bus pane rebuilds from: the buses in order, each one's kind, and the making of a
// bus's strip. The pane's own answers are the project graph's.
struct IMixerBusStripSource {
    virtual HRESULT ListBuses(std::vector<LONG>* ids) = 0;
    // S_OK for a surround bus, S_FALSE for another, a failure when the bus is gone.
    virtual HRESULT IsSurroundBus(LONG id) = 0;
    // A new strip with its window, or null when it cannot be made.
    virtual CMixerBusStrip* MakeStrip(LONG id) = 0;

protected:
    ~IMixerBusStripSource() = default;
};

class CMixerBusView : public CMixerBaseView {
    DECLARE_DYNCREATE(CMixerBusView)
public:
    static constexpr UINT kMenu = 340, kCmdAddBus = 33846, kCmdAddSurroundBus = 33905;
    static constexpr LONG kBusLimit = 1024;
    // Posted by a strip whose bus is to go (wParam: the bus).
    static constexpr UINT kDeleteBusMessage = 0x8000 + 0x41;

    CMixerBusView();
    LPCWSTR GetPaneName() const override { return u"buspane"; }
    // Strips kept for buses that are still there, new ones made; the old strips stay when the
    // buses cannot be listed, and a bus's old strip stays when the strip of its new kind (stereo
    // or surround) cannot be made, the user told so.
    HRESULT BuildStrips() override;
    void MoveStrip(int from, int to) override;
    int StripIndexFromX(int x) const override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* extra) override;
    // A new bus (surround or not) at the end, as one undo step; the limit's warning when full.
    HRESULT AddBus(BOOL surround);
    LONG GetBusCount() const { return m_busCount; }
    void OnContextMenu(CWnd* wnd, CPoint pos);
    void OnDeleteBus(LONG bus);

protected:
    DECLARE_MESSAGE_MAP()

protected:
    // The rebuild over the buses it is given (BuildStrips gives the project's).
    HRESULT BuildStripsFrom(IMixerBusStripSource& buses);
    CMixerBusStrip* CreateBusStrip(int key);
    static BOOL KeepsStripKind(IMixerBusStripSource& buses, CMixerBaseStrip* strip);
    CTopologyManager* Topology() const;
    LONG m_busCount = 0;
};

class CMixerMainsView : public CMixerBaseView {
    DECLARE_DYNCREATE(CMixerMainsView)
public:
    CMixerMainsView();
    LPCWSTR GetPaneName() const override { return u"mainspane"; }
    HRESULT BuildStrips() override;
    void OnUpdate(CView* sender, LPARAM hint, CObject* extra) override;
    // The key of the output strip: the hardware output's.
    static HRESULT GetOutputKey(CTopologyManager* topology, LONG* key);
    static BOOL IsOutputKey(CTopologyManager* topology, LONG key);
    // Its menu opens the show-strips dialog.
    void OnContextMenu(CWnd* wnd, CPoint pos);

protected:
    DECLARE_MESSAGE_MAP()
};
