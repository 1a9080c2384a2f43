// A control panel as its values see it: the variables it names, its live expressions and
// formulas, the project time its updates are stamped with and the place its messages go.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <set>
#include <vector>

#include "panels/PanelEvent.h"
#include "panels/PanelHost.h"
#include "panels/PanelRecording.h"
#include "platform/win/Types.h"

class CDependent;
class CVariable;
class CExpression;
class CFormula;
class CWCluster;
class CWidget;
class CAction;
class CFile;
class CPanelBitmapStore;
class CSharedBitmap;
struct ISharedBitmap;
using ISharedBitmapHolder = ISharedBitmap;
struct PanelEvent;

// The panel's values kept changing each other and the update was stopped.
const UINT kPanelValuesNeverSettle = 29230;

class CPanel {
public:
    CPanel() = default;
    ~CPanel();
    CPanel(const CPanel&) = delete;
    CPanel& operator=(const CPanel&) = delete;

    // Names compare without regard to case; a new name makes a variable nothing holds yet.
    CVariable* GetOrCreateVariable(const WCHAR* name);
    CVariable* FindVariable(const WCHAR* name) const;
    const std::vector<CVariable*>& Variables() const { return m_variables; }
    const std::set<CExpression*>& Expressions() const { return m_expressions; }
    const std::set<CFormula*>& Formulas() const { return m_formulas; }

    // The project's current time in ticks; 0 while the panel is bound to no project.
    DWORD GetNowTicks() const { return m_nowTicks ? m_nowTicks() : 0; }
    void SetNowTicksSource(std::function<DWORD()> source) { m_nowTicks = std::move(source); }

    // A message for the user, by string id; the panel's host shows it.
    void ReportMessage(UINT id);
    void SetMessageSink(std::function<void(UINT)> sink) { m_messages = std::move(sink); }

    // Kept by the value nodes themselves.
    void AddVariable(CVariable* v);
    void RemoveVariable(CVariable* v);
    void AddExpression(CExpression* e) { m_expressions.insert(e); }
    void RemoveExpression(CExpression* e) { m_expressions.erase(e); }
    void AddFormula(CFormula* f) { m_formulas.insert(f); }
    void RemoveFormula(CFormula* f) { m_formulas.erase(f); }

    // Line height of the panel's value font (nameFont FALSE) or of its small name font, as the
    // panel's window measures them; the fonts' usual heights while there is no window.
    int GetTextHeight(BOOL nameFont) const { return m_textHeight ? m_textHeight(nameFont) : DefaultTextHeight(nameFont); }
    void SetTextHeightSource(std::function<int(BOOL)> source) { m_textHeight = std::move(source); }
    static int DefaultTextHeight(BOOL nameFont) { return nameFont ? 11 : 13; }

    // Whether the bound project has a track at a 0-based index; no project, no tracks.
    BOOL HasTrack(int index) const { return m_hasTrack ? m_hasTrack(index) : FALSE; }
    void SetTrackSource(std::function<BOOL(int)> source) { m_hasTrack = std::move(source); }

    // The name of the bound project's track at a 0-based index; FALSE when there is no such track.
    BOOL GetTrackName(int index, std::u16string* name) const { return m_trackName ? m_trackName(index, name) : FALSE; }
    void SetTrackNameSource(std::function<BOOL(int, std::u16string*)> source) { m_trackName = std::move(source); }

    // Whether widgets draw with their pictures (the program's setting; on unless turned off).
    BOOL ShowsWidgetBitmaps() const { return m_showBitmaps; }
    void SetShowsWidgetBitmaps(BOOL show) { m_showBitmaps = show; }

    // The MIDI channel (0-based) of the bound project's track at an index, -1 for none.
    int GetTrackChannel(int index) const { return m_trackChannel ? m_trackChannel(index) : -1; }
    void SetTrackChannelSource(std::function<int(int)> source) { m_trackChannel = std::move(source); }

    // The bound project's track strip volume (pan FALSE) or pan of a track, 0.0 to 1.0; the host
    // is told the track changed. Without a sink no track is touched.
    using TrackMixerSink = std::function<void(int index, BOOL pan, double value)>;
    void SetTrackMixerSink(TrackMixerSink sink) { m_trackMixer = std::move(sink); }
    void SetTrackMixer(int index, BOOL pan, double value) const {
        if (m_trackMixer) m_trackMixer(index, pan, value);
    }
    // The bound project's track strip volume (pan FALSE) or pan now, 0.0 to 1.0; FALSE without one.
    using TrackMixerSource = std::function<BOOL(int index, BOOL pan, double* value)>;
    void SetTrackMixerSource(TrackMixerSource source) { m_trackMixerValue = std::move(source); }
    BOOL GetTrackMixer(int index, BOOL pan, double* value) const {
        return m_trackMixerValue ? m_trackMixerValue(index, pan, value) : FALSE;
    }
    // Whether a change of the track's mixer volume (pan FALSE) or pan goes out to the track's port
    // by itself; a widget that writes the mixer then does not send the controller too.
    void SetTrackMixerSendsSource(std::function<BOOL(int index, BOOL pan)> source) { m_mixerSends = std::move(source); }
    BOOL TrackMixerSends(int index, BOOL pan) const { return m_mixerSends ? m_mixerSends(index, pan) : FALSE; }
    // Every volume and pan widget shows its track's mixer value, sending and writing nothing: what
    // a panel shows where no event of its controller has been played yet.
    void PullTrackMixerValues();

    // Where performed actions send: to a track (mode 0, its index) or an output port (mode 1).
    // Without an output the panel sends nothing.
    using Output = std::function<void(int mode, int target, const PanelEvent&)>;
    void SetOutput(Output output) { m_output = std::move(output); }
    BOOL Send(int mode, int target, const PanelEvent& event) const;

    // The program around the panel, for commands, macros, keys and track properties; none at first.
    void SetHost(std::unique_ptr<IPanelHost> host);
    IPanelHost* GetHost() const { return m_host.get(); }
    // A track changed: every track-property action of it (any track for -1) reads its value back.
    void PullTrackProperties(int track);

    // Following playback. A track's recorded events, of all its clips in time order (times in
    // ticks); FALSE where the bound project has no such track.
    using TrackEventsSource = std::function<BOOL(int index, std::vector<PanelEvent>* events)>;
    void SetTrackEventsSource(TrackEventsSource source) {
        m_trackEvents = std::move(source);
        RebuildTrackCursors();
    }
    // The widget the user holds now: playback moves neither it nor its gang.
    void SetHeldWidgetSource(std::function<CWidget*()> source) { m_heldWidget = std::move(source); }
    CWidget* GetHeldWidget() const { return m_heldWidget ? m_heldWidget() : nullptr; }
    // In update mode, every widget bound to a track takes the newest of the track's events from
    // the last chase's time up to t that its actions match. A chase to an earlier time, or with
    // reset, starts again from time 0 (where a volume or pan widget with no event takes its
    // track's mixer). With update mode off nothing follows.
    void ChaseTo(DWORD t, BOOL reset);
    // The tracks' events are read again at the next chase: their clips changed.
    void RebuildTrackCursors();
    // A track's events and how many of them lie at or before the last chase; nullptr when the
    // last chase did not move that track's cursor, or there is no such track.
    const std::vector<PanelEvent>* GetTrackCursor(int index, size_t* position);
    // 0xFFFFFFFF before the first chase, so that one starts from time 0.
    DWORD GetLastChaseTime() const { return m_lastChase; }

    // A panel switched off performs no action.
    void SetEnabled(BOOL enabled) { m_enabled = enabled; }
    BOOL IsEnabled() const { return m_enabled; }

    // An incoming event offered to every action; matching ones set the panel's variables.
    void OnMidiEvent(const PanelEvent& event);
    void AddAction(CAction* a) { m_actions.insert(a); }
    void RemoveAction(CAction* a) { m_actions.erase(a); }
    const std::set<CAction*>& Actions() const { return m_actions; }

    // The cluster every widget sits below: the panel's own, made on first use, unless one was set.
    CWCluster* GetRootCluster() const { return m_root; }
    CWCluster* Root();
    void SetRootCluster(CWCluster* root) { m_root = root; }

    // The panel block: title, header, bound tracks, widget tree and picture table. Loading reads
    // at most blockSize bytes and refuses a damaged block; asDocument is TRUE for layouts and panel
    // files, which keep the existing track bindings.
    BOOL SaveState(CFile* file);
    BOOL LoadState(CFile* file, DWORD blockSize, BOOL asDocument);
    const std::u16string& GetTitle() const { return m_title; }
    void SetTitle(const WCHAR* title) { m_title = title ? title : u""; }
    // Display indexes of the bound tracks.
    const std::vector<DWORD>& BoundTracks() const { return m_boundTracks; }
    void BindTrack(DWORD index) { m_boundTracks.push_back(index); }
    void ClearBoundTracks() { m_boundTracks.clear(); }
    DWORD GetRecordMode() const { return m_recordMode; }
    DWORD GetUpdateMode() const { return m_updateMode; }
    void SetModes(DWORD record, DWORD update) { m_recordMode = record, m_updateMode = update; }
    BOOL IsEdited() const { return m_edited; }
    void SetEdited(BOOL edited) { m_edited = edited; }
    // While a load runs, widgets do not write track volume and pan.
    int GetLoadDepth() const { return m_loadDepth; }
    // A build of content counts as a load: the values it starts widgets at are not the user's.
    void BeginContentBuild() { ++m_loadDepth; }
    void EndContentBuild() { --m_loadDepth; }

    // A widget's value changed: its window repaints it.
    void SetWidgetChangedSink(std::function<void(CWidget*)> sink) { m_widgetChanged = std::move(sink); }
    void OnWidgetChanged(CWidget* widget) const {
        if (m_widgetChanged) m_widgetChanged(widget);
    }

    // Pictures of a save or load in progress: the number a widget record names a picture by
    // (0 outside a save), and the picture a loaded record's number stands for.
    DWORD RegisterBitmapForSave(const CSharedBitmap& bitmap);
    BOOL LookupLoadedBitmap(DWORD id, CSharedBitmap* out) const;

    static int CompareNames(const WCHAR* a, const WCHAR* b);

    // Recording. A gesture (a drag, a click, a key's step) records only when the gate lets it:
    // record mode on and the transport playing but not recording itself. One gesture at a time
    // in the program; its take keeps what the actions send to tracks until FlushRecording.
    void SetRecordGate(std::function<BOOL()> gate) { m_recordGate = std::move(gate); }
    BOOL BeginGesture();
    BOOL EndGesture();
    BOOL IsGestureOpen() const { return m_gestureOpen; }
    // An action's event to a track while this panel's gesture records; FALSE when none does.
    BOOL CaptureForRecording(CAction* action, int track, const PanelEvent& event);
    // Ends any gesture and hands the takes, newest first, to the sink (nothing without takes).
    void SetRecordSink(std::function<void(PanelRecordTakes&)> sink) { m_recordSink = std::move(sink); }
    void FlushRecording();
    const PanelRecordTakes& PendingTakes() const { return m_takes; }

private:
    std::unique_ptr<IPanelHost> m_host;
    struct TrackCursor {
        BOOL loaded = FALSE, exists = FALSE, changed = TRUE;
        std::vector<PanelEvent> events;
        size_t position = 0, lastPosition = 0;
    };
    std::map<int, TrackCursor> m_cursors;
    TrackEventsSource m_trackEvents;
    std::function<CWidget*()> m_heldWidget;
    DWORD m_lastChase = 0xFFFFFFFF;
    std::function<BOOL(int, BOOL)> m_mixerSends;
    std::function<BOOL()> m_recordGate;
    std::function<void(PanelRecordTakes&)> m_recordSink;
    PanelRecordTakes m_takes;
    BOOL m_gestureOpen = FALSE;
    std::vector<CVariable*> m_variables;  // sorted by name
    std::set<CExpression*> m_expressions;
    std::set<CFormula*> m_formulas;
    std::function<DWORD()> m_nowTicks;
    std::function<void(UINT)> m_messages;
    std::function<int(BOOL)> m_textHeight;
    std::function<BOOL(int)> m_hasTrack;
    std::function<int(int)> m_trackChannel;
    Output m_output;
    TrackMixerSink m_trackMixer;
    TrackMixerSource m_trackMixerValue;
    BOOL m_enabled = TRUE;
    BOOL m_showBitmaps = TRUE;
    std::function<BOOL(int, std::u16string*)> m_trackName;
    std::set<CAction*> m_actions;
    CWCluster* m_root = nullptr;
    CWCluster* m_ownedRoot = nullptr;
    std::u16string m_title;
    BYTE m_placement[44] = {};
    DWORD m_recordMode = 0, m_updateMode = 0;
    BOOL m_edited = FALSE;
    std::vector<DWORD> m_boundTracks;
    int m_loadDepth = 0;
    std::function<void(CWidget*)> m_widgetChanged;
    CPanelBitmapStore* m_saveStore = nullptr;
    std::vector<ISharedBitmapHolder*> m_savePictures;
    const CPanelBitmapStore* m_loadStore = nullptr;
};
