// A panel's widgets as model objects: the value each holds, the source it follows and writes
// back to, the track or port its actions use, its actions' settings, its identity in panel
// blocks and, for clusters, the children it holds and saves inside its own record.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "panels/Dependent.h"
#include "panels/PanelEvent.h"
#include "panels/WidgetCtl.h"

class CFile;
class CWCluster;

// What a widget does when its value changes: a MIDI, system-exclusive or MCI event built from
// parameter texts compiled into nodes of the panel, sent when the action is performed in an update
// wave; incoming events of its kind write their fields into the panel's variables.
class CAction : public CDependent {
public:
    enum : DWORD {
        kMci = 3,
        kSysx = 8,
        kRpn = 0x60,
        kNrpn = 0x70,
        kNote = 0x90,
        kKeyAftertouch = 0xA0,
        kController = 0xB0,
        kPatch = 0xC0,
        kChannelAftertouch = 0xD0,
        kWheel = 0xE0,
        kWide = 0xF0,
        kMenuCommand = 0x101,
        kMacro = 0x102,
        kNone = 0x103,
        kTrackProperty = 0x104,
        kKeystrokes = 0x105,
        kHostOperation = 0x106,
    };
    // Patterns longer than this are not read; those of 256 entries or more are never sent.
    static const int kMaxPattern = 16384;

    CAction(CPanel* panel, CWidget* widget, DWORD kind);
    ~CAction() override;
    int GetKind() override { return KindAction; }
    BOOL Update(DWORD now) override;

    // Stores and compiles; stops at the first text that fails (the compile error record tells).
    void Setup(DWORD kind, const WCHAR* channel, const WCHAR* data1, const WCHAR* data2, int commandId, int selector);
    void CopyFrom(const CAction& other);
    DWORD GetActionKind() const { return m_kind; }
    int GetCommandId() const { return m_commandId; }
    int GetPropertySelector() const { return m_selector; }
    const std::u16string& GetText(int i) const { return m_texts[i]; }
    CDependent* GetParam(int i) const { return m_params[i]; }
    int GetPatternCount() const { return static_cast<int>(m_patternLinks.size()); }
    BYTE GetPatternMask(int i) const { return m_patternMasks[i]; }
    BYTE GetPatternValue(int i) const { return m_patternValues[i]; }
    static BOOL KindNeedsTrack(DWORD kind);
    // "Checksum_" then a digit; the digits give the start index, saturated.
    static BOOL IsChecksumName(const WCHAR* name, int* start = nullptr);

    void Fire(DWORD now);
    // Track properties: whether this action writes one of the track's (any track for -1); the
    // track's value read back into its variable; a track armed (any input but -1) or disarmed,
    // refused with a beep while the transport runs, the track made when missing.
    BOOL IsTrackPropertyFor(int track) const;
    int TrackIndexOfWidget() const;
    void PullTrackProperty(int track);
    BOOL ArmTrack(int track, int value);
    // One outgoing event; *position is 0 for the first and stays above 0 while more follow.
    BOOL BuildEvent(PanelEvent* event, int* position);
    BOOL MatchesEvent(const PanelEvent& event, int channel);
    void ApplyEvent(const PanelEvent& event);
    BOOL MatchChannel(int channel);
    BOOL MatchSysx(const BYTE* bytes, size_t length);
    void ApplySysx(const BYTE* bytes);

private:
    CDependent* ResolveParam(const WCHAR* text);
    CDependent* ResolvePatternParam(const WCHAR* text, BOOL twoEntries, std::vector<int>* links, std::vector<BYTE>* masks,
                                    std::vector<BYTE>* values);
    void SetParam(int slot, const WCHAR* text, CDependent* node);
    void ClearParams();
    void ClearPattern();
    void ParseSysxPattern(const WCHAR* text);
    BOOL BuildSysx(PanelEvent* event, int* position);
    BOOL BuildText(PanelEvent* event, int* position);
    int ChannelOf();
    void FireHostKind();
    void PushTrackProperty();

    CWidget* m_widget;
    CDependent* m_params[3] = {};  // channel, data1, data2
    std::u16string m_texts[3];
    DWORD m_kind;
    int m_commandId = 0, m_selector = 0;
    std::vector<int> m_patternLinks;
    std::vector<BYTE> m_patternMasks, m_patternValues;
};

// A line of user text with the value put in place of its first integer conversion; every other
// "%" stays as written, so no conversion reads anything but the value. At most 255 characters.
std::u16string FormatPanelLine(const std::u16string& line, int value);

class CWidget : public CDependent {
public:
    CWidget(CPanel* panel, CWCluster* parent);
    ~CWidget() override;

    BOOL SetValue(int value, BOOL notify, CDependent* origin, BOOL force) override;
    int GetKind() override { return KindWidget; }
    BOOL BeginUpdate() override;
    void OnVariablePushed(CVariable* variable, int value, BOOL force) override;

    virtual BOOL IsCluster() const { return FALSE; }
    virtual CWidget* Clone(CWCluster* parent);
    virtual int GetChildCount() const { return 0; }
    virtual BOOL Load(CFile* file, ULONGLONG end, int depth);
    virtual BOOL Save(CFile* file);
    virtual void SetPosition(int x, int y, int width, int height);
    virtual BOOL GetBounds(RECT* r) const;
    virtual CWidget* HitTest(int x, int y);
    virtual BOOL IsVisibilityBound() const { return FALSE; }
    virtual void SetParentShown(BOOL parentShown);
    virtual BOOL RefreshEnabled();
    virtual CWidget* FindById(DWORD id);
    virtual void ResolveLinks();
    // Paints the widget (a cluster: with its children, the frontmost last) onto dc.
    virtual void Draw(HDC dc, const RECT* clip);

    // The control is owned; the registry attaches it.
    void AttachControl(CWidgetCtl* control) { m_control.reset(control); }
    CWidgetCtl* GetControl() const { return m_control.get(); }
    CWCluster* GetParent() const { return m_parent; }
    void SetParent(CWCluster* parent);

    void SetSource(const WCHAR* text);
    const std::u16string& GetSourceText() const { return m_sourceText; }
    CDependent* GetSource() const { return m_source; }
    CDependent* GetSourceVariable() const;

    void SetTrackText(const WCHAR* text);
    void SetPortText(const WCHAR* text);
    void SetTrackNumber(int n);
    const std::u16string& GetTrackText() const { return m_trackText; }
    const std::u16string& GetPortText() const { return m_portText; }
    DWORD GetOutputMode() const { return m_outputMode; }
    int GetTrackIndex() const;
    CDependent* GetTrackNode() const { return m_outputMode == 0 ? m_trackNode : nullptr; }
    CDependent* GetPortNode() const { return m_outputMode == 1 ? m_portNode : nullptr; }

    CAction& MainAction() { return m_mainAction; }
    // The action the widget's value runs now: the minimum action at the range minimum, when set.
    CAction& CurrentAction();
    // The channel of the bound track, -1 when there is none.
    int GetTrackChannel() const;
    // The value the bound track's volume (a controller 7 main action) or pan (10) stands for:
    // mixer value x 127 + 0.5, truncated, when within 0 ... 127; FALSE for any other widget.
    BOOL GetTrackMixerValue(int* value);
    CAction& MinAction() { return m_minAction; }

    DWORD GetId();
    void SetId(DWORD id) { m_id = id; }
    BOOL IsShown() const { return m_shownAll; }

    void CopyFrom(CWidget* other);
    void GetState(WidgetRecord* record);
    void SetState(const WidgetRecord& record);

    // Gangs: members move together, each over its own part of its range.
    CWidget* NextInGang() const { return m_gangNext != this ? m_gangNext : nullptr; }
    // Playback from one time to a later one: the newest event of the bound track in between that
    // an action matches sets the widget; from 0 without one, a volume or pan widget takes its
    // track's mixer. Not while the user holds it or its gang, nor while it is disabled.
    void FollowTrack(DWORD to, DWORD from);
    BOOL IsInGang(const CWidget* w) const;
    int GangCount() const;
    BOOL FirstOtherInGang(const CWidget* except, CWidget** out);
    void JoinGang(CWidget* m, BOOL remap);
    BOOL LeaveGang(CWidget* m, BOOL rebase);
    void SetGangValue(int value, BOOL force, BOOL skipSelf);
    void NormalizeOrientation();
    void RebaseLows();
    void RebaseHighs();
    void SetGangRange(int low, int high) { m_gangLow = low, m_gangHigh = high; }
    int GetGangLow() const { return m_gangLow; }
    int GetGangHigh() const { return m_gangHigh; }

    // Exclusive groups: a member's change sets the others back to their rest values.
    CWidget* NextInGroup() const { return m_groupNext != this ? m_groupNext : nullptr; }
    BOOL IsInGroup(const CWidget* w) const;
    int GroupCount() const;
    void JoinGroup(CWidget* m);
    BOOL LeaveGroup(CWidget* m);
    void SetRestValue(int v) { m_groupRestValue = v; }
    int GetRestValue() const { return m_groupRestValue; }
    void ResetGroupOthers();

    // Resolves every widget's stored ring ids below root, then breaks whatever a damaged block made
    // into something other than rings: such members end alone.
    static void ResolveTreeLinks(CWidget* root);

    // One widget record (and, for a cluster, its children) from a panel block. A record whose kind
    // no factory knows is skipped by its stored length; io receives the new widget or stays null.
    // FALSE when the block is damaged; end bounds what the record may read.
    static BOOL LoadWidget(CFile* file, CPanel* panel, CWCluster* parent, CWidget** io, ULONGLONG end, int depth = 0);
    // Ids read from records, for resolving gang and group links; the panel empties it around a load.
    static void ClearIdMap();

    // Clusters deeper than this in a panel block are refused.
    static const int kMaxNesting = 64;

protected:
    BOOL LoadBody(CFile* file, ULONGLONG end);
    CDependent* ResolveBinding(const WCHAR* text, BOOL allowBlank);
    void DropBinding(CDependent*& node);
    void SetOutputText(DWORD mode, const WCHAR* text);

    CWidget* m_gangNext = this;
    DWORD m_gangNextId = 0;
    CWidget* m_groupNext = this;
    DWORD m_groupNextId = 0;
    CAction m_mainAction;
    CAction m_minAction;
    CWCluster* m_parent = nullptr;
    std::unique_ptr<CWidgetCtl> m_control;
    std::u16string m_sourceText;
    CDependent* m_source = nullptr;
    DWORD m_outputMode = 0;
    std::u16string m_trackText;
    CDependent* m_trackNode = nullptr;
    std::u16string m_portText;
    CDependent* m_portNode = nullptr;
    int m_gangLow = 0, m_gangHigh = 127;
    int m_groupRestValue = 127;
    BOOL m_shownAll = TRUE;
    DWORD m_id = 0;
};

class CWCluster : public CWidget {
public:
    CWCluster(CPanel* panel, CWCluster* parent) : CWidget(panel, parent) {}
    ~CWCluster() override;

    BOOL IsCluster() const override { return TRUE; }
    CWidget* Clone(CWCluster* parent) override;
    int GetChildCount() const override { return static_cast<int>(m_children.size()); }
    BOOL Load(CFile* file, ULONGLONG end, int depth) override;
    BOOL Save(CFile* file) override;
    void SetPosition(int x, int y, int width, int height) override;
    BOOL GetBounds(RECT* r) const override;
    CWidget* HitTest(int x, int y) override;
    BOOL IsVisibilityBound() const override { return m_source != nullptr; }
    void SetParentShown(BOOL parentShown) override;
    BOOL RefreshEnabled() override;
    CWidget* FindById(DWORD id) override;
    void ResolveLinks() override;
    void Draw(HDC dc, const RECT* clip) override;

    void AddChild(CWidget* w);
    void RemoveChild(CWidget* w);
    void DeleteAllChildren();
    const std::vector<CWidget*>& Children() const { return m_children; }
    BOOL BringChildToFront(CWidget* w);
    BOOL SendChildToBack(CWidget* w);
    void FitToChildren(CWidget* changedChild, BOOL keepSize);
    // Takes every visible child in front of child, and so on up the tree, out of dc's clip, so
    // what is drawn for child next lies under its siblings.
    void ClipSiblingsAbove(HDC dc, CWidget* child);

private:
    std::vector<CWidget*> m_children;  // index 0 is the front
};

// A widget of a kind with its control, under parent (as its last child); null for a kind no
// factory has.
CWidget* CreateWidget(int kind, CPanel* panel, CWCluster* parent);
