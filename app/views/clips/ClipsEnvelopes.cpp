#include "app/views/clips/ClipsEnvelopes.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "app/AppOptions.h"
#include "app/AppText.h"
#include "app/AppRegKey.h"
#include "app/FenwirthApp.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/clips/EditNodeDlg.h"
#include "app/views/clips/EnvelopeColors.h"
#include "app/views/clips/EnvelopePattern.h"
#include "app/views/clips/EnvelopeValueKinds.h"
#include "app/views/clips/ReassignPluginParamDlg.h"
#include "app/documents/EditCommandDlgs.h"
#include "commands/StreamEditHold.h"
#include "commands/midi/MidiToShapes.h"
#include "commands/edit/ClipEditActions.h"
#include "commands/UndoHistory.h"
#include "commands/selection/TrkEvtSelection.h"
#include "commands/undo/ShapeActions.h"
#include "commands/undo/StreamActions.h"
#include "commands/undo/TrackMidiOutAction.h"
#include "commands/undo/UndoComposite.h"
#include "foundation/TimeConvert.h"
#include "model/AutomationIds.h"
#include "model/BaseSeqCont.h"
#include "model/ClipObject.h"
#include "model/EnvelopeGroupValue.h"
#include "model/EnvelopeParamConnection.h"
#include "model/Event.h"
#include "model/GroupSearch.h"
#include "model/ParamConnectionTemplate.h"
#include "model/Seq.h"
#include "model/ShapeEvent.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/engine/ParamConnection.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"
#include "ui/framework/bars/ColorMenu.h"
#include "platform/gdi/Gdi.h"
#include "platform/mfc/WinApp.h"
#include "platform/win/Resource.h"
#include "platform/user/Dialog.h"
#include "platform/user/Input.h"
#include "platform/user/Menu.h"
#include "platform/user/MessageBox.h"
#include "platform/user/Window.h"

namespace {

// Undo names, menu titles and parameter names of the resource library.
constexpr UINT kCreateEnvelopeName = 18314, kInsertNodeName = 18316, kMoveNodesName = 16624, kDeleteNodeName = 18315,
               kDeleteEnvelopeName = 17367, kAddSegmentName = 16541, kClearEnvelopeName = 17371,
               kResetNodeName = 17373, kReassignEnvelopeName = 17429;
// The segment and node menus and their commands.
constexpr UINT kSegmentMenu = 560, kNodeMenu = 561, kCmdJump = 33174, kCmdLinear = 33175, kCmdSlowCurve = 33244,
               kCmdFastCurve = 33243, kCmdDeleteNode = 33170, kCmdHideEnvelope = 33561, kCmdDeleteEnvelope = 33206,
               kCmdAddNode = 33173, kCmdClearEnvelope = 33177, kCmdAddNodePairs = 34133, kCmdResetNode = 33246,
               kCmdNodeProperties = 33176, kCmdReassign = 33610;
constexpr UINT kVolumeText = 17280, kPanText = 17281, kControllerVolumeText = 18257, kControllerPanText = 18258,
               kReverbText = 17270, kChorusText = 17269, kControllerText = 18259, kSendLevelText = 17322,
               kSendPanText = 17326;
constexpr UINT kExistingTitle = 18291, kCreateTitle = 18237, kBusExistingTitle = 18380, kBusCreateTitle = 18417,
               kClipExistingTitle = 18230, kClipCreateTitle = 18516;
constexpr UINT kClipEnvelopePrompt = 18344, kExistingEnvelopePrompt = 18342, kReassignItemPrompt = 18601;
constexpr UINT kControllerTakenText = 17466, kNotDoneText = 17146, kAddMidiEnvelopeText = 18231;
constexpr UINT kReassignPlugInCaption = 17472, kReassignPlugInPrompt = 17474;
constexpr UINT kTrackSynthTitle = 17637, kBusSynthTitle = 17638;

// A parameter whose group holds a connection of this type is never offered.
constexpr GUID kExcludedConnection = {0x86fb67ff, 0x6838, 0x415d, {0xaa, 0xde, 0xe4, 0x8e, 0x4e, 0x03, 0xe5, 0xf7}};

// Travel before a press on a node becomes a drag.
constexpr LONG kDragStart = 3;


bool IsController(const GUID& type) { return IsEqualGUID(type, PARAM_TYPE_CONTROLLER) ? true : false; }

// The type and number of the parameter an envelope drives; false when the stream drives none.
bool EnvelopeParameterType(CStream* stream, GUID* type, DWORD* number) {
    GUID container{};
    LONG containerNumber = 0;
    return stream && stream->GetEnvelopeParameter(&container, &containerNumber, type, number);
}

// The registered name of a parameter type, as the automation server knows it; empty when none.
CString ParameterName(const EnvelopeParam& p) {
    if (IsEqualGUID(p.parameterType, PARAM_TYPE_VOLUME)) return LoadAppText(kVolumeText);
    if (IsEqualGUID(p.parameterType, PARAM_TYPE_PAN)) return LoadAppText(kPanText);
    if (IsController(p.parameterType)) {
        const DWORD number = p.parameterNumber & 0xFFFFFF, channel = p.parameterNumber >> 24;
        if (channel == 0 && number == 7) return LoadAppText(kControllerVolumeText);
        if (channel == 0 && number == 10) return LoadAppText(kControllerPanText);
        if (channel == 0 && number == 91) return LoadAppText(kReverbText);
        if (channel == 0 && number == 93) return LoadAppText(kChorusText);
        CString s;
        s.Format(LoadAppText(kControllerText).GetString(), int(number), int(channel + 1));
        return s;
    }
    return CString();
}

// A connection's own name, when the parameter has no name of the pane's.
CString ConnectionName(IParamConnection* c) {
    LPWSTR name = nullptr;
    CString s;
    if (c && SUCCEEDED(c->GetName(&name)) && name) {
        s = name;
        CoTaskMemFree(name);
    }
    return s;
}

CEvent MakeSegmentEvent(ITimeConvert* conv, const EnvelopeSegment& s) {
    CEvent e;
    CShapeEvent* shape = CShapeEvent::Create(conv);
    if (!shape) return e;
    shape->SetCurve(s.curve);
    shape->SetStart(CXTime(conv, s.start));
    if (s.curve != MP_CURVE_JUMP) shape->SetDuration(CXTime(conv, std::max<LONGLONG>(0, s.length)));
    shape->SetStartValue(std::clamp(s.startValue, 0.0, 1.0));
    shape->SetEndValue(std::clamp(s.endValue, 0.0, 1.0));
    e.InitAsShape(shape);
    CShapeEvent::SafeDelete(shape);
    e.SetTime(CXTime(conv, s.start));
    return e;
}

// The node starts a segment that runs as a line (or curve) to the next node; from any other node
// the value holds to the next.
bool SpanIsLine(const std::vector<EnvelopeSegment>& segments, const EnvelopeNode& n) {
    if (n.isEnd || n.segment < 0 || size_t(n.segment) >= segments.size()) return false;
    const EnvelopeSegment& s = segments[size_t(n.segment)];
    return s.curve != MP_CURVE_JUMP && s.length > 0;
}

// The value of the envelope's parameter as it stands; the middle when it has none.
double ParameterValue(CStream* stream) {
    if (CParamConnectionEnvelope* c = stream->PeekEnvelopeConnection()) {
        ComPtr<IParamConnectionGroup> g;
        double v = 0.0;
        if (SUCCEEDED(c->GetConnectionGroup(&g)) && g && SUCCEEDED(g->GetValue(&v)) && std::isfinite(v))
            return std::clamp(v, 0.0, 1.0);
    }
    return 0.5;
}

// Each connection of the group that is not an envelope's, with its type, until the visitor
// answers true; TRUE when it did.
template <class Visit>
bool ForEachParameterConnection(IParamConnectionGroup* group, Visit visit) {
    ComPtr<IEnumParamConnections> members;
    if (!group || FAILED(group->EnumParamConnections(&members)) || !members) return false;
    for (;;) {
        ComPtr<IParamConnection> c;
        ULONG got = 0;
        if (members->Next(1, &c, &got) != S_OK || got != 1 || !c) return false;
        GUID type{};
        if (FAILED(c->GetConnectionType(&type)) || IsEqualGUID(type, CONN_TYPE_LEGACY_CLIP)) continue;
        if (visit(c, type)) return true;
    }
}

// The parameter's default: its neutral value within its range, the connection's own neutral value
// when the parameter gives no range, else the middle.
double ParameterDefault(CStream* stream) {
    CParamConnectionEnvelope* envelope = stream->PeekEnvelopeConnection();
    ComPtr<IParamConnectionGroup> group;
    double value = 0.5;
    if (!envelope || FAILED(envelope->GetConnectionGroup(&group))) return value;
    ForEachParameterConnection(group.Get(), [&](const ComPtr<IParamConnection>& c, const GUID&) {
        _MP_PARAMINFO info{};
        double neutral = 0.0;
        if (SUCCEEDED(c->GetParamInfo(&info)) && info.mpdMaxValue > info.mpdMinValue &&
            std::isfinite(info.mpdNeutralValue))
            value = double(info.mpdNeutralValue - info.mpdMinValue) / (info.mpdMaxValue - info.mpdMinValue);
        else if (SUCCEEDED(c->GetNeutralValue(&neutral)) && std::isfinite(neutral))
            value = neutral;
        else
            return false;
        value = std::clamp(value, 0.0, 1.0);
        return true;
    });
    return value;
}

bool SendLike(const GUID& type) {
    return IsEqualGUID(type, PARAM_TYPE_OFFSETABLE_1) || IsEqualGUID(type, PARAM_TYPE_OFFSETABLE_2);
}

// Parameters with a name string of their own. Those of a send that tell one send from another are
// named with the bus the send plays to (the connection's own name is its owner's, alike for every
// send); the rest are named alike on every send.
struct OwnName {
    const GUID* type;
    UINT text;
    bool withBus;
};
const OwnName kOwnNames[] = {
    {&PARAM_TYPE_OFFSETABLE_2, kSendLevelText, true},
    {&PARAM_TYPE_OFFSETABLE_1, kSendPanText, true},
    {&PARAM_TYPE_SEND_SURROUND_ANGLE, 17667, true},
    {&PARAM_TYPE_SEND_SURROUND_PERCENT, 17669, true},
    {&PARAM_TYPE_SEND_SURROUND_LEVEL, 17670, true},
    {&PARAM_TYPE_SEND_SURROUND_WIDTH, 18585, true},
    {&PARAM_TYPE_SEND_SURROUND_BALANCE, 18639, true},
    {&PARAM_TYPE_SEND_SURROUND_WIDTH_4, 18483, false},
    {&PARAM_TYPE_SEND_SURROUND_WIDTH_5, 18485, false},
    {&PARAM_TYPE_SEND_SURROUND_WIDTH_6, 18486, false},
    {&PARAM_TYPE_SURROUND_ANGLE, 18481, false},
    {&PARAM_TYPE_SURROUND_PERCENT, 18482, false},
    {&PARAM_TYPE_SURROUND_WIDTH_4, 18483, false},
    {&PARAM_TYPE_SURROUND_LEVEL, 18484, false},
    {&PARAM_TYPE_SURROUND_WIDTH_5, 18485, false},
    {&PARAM_TYPE_SURROUND_WIDTH_6, 18486, false},
    {&PARAM_TYPE_SURROUND_WIDTH, 18584, false},
    {&PARAM_TYPE_SURROUND_BALANCE, 18638, false},
};

// The name the automation server registers for an identifier; empty when it knows none.
CString RegisteredName(const GUID& id) {
    CString s;
    if (FAILED(LookupGuidName(&id, &s))) s.Empty();
    return s;
}

// A bus's volume and pan, of its output and of its input, have names of the bus's own.
struct BusName {
    const GUID* type;
    UINT text;
};
const BusName kBusNames[] = {
    {&PARAM_TYPE_VOLUME, 18350},
    {&PARAM_TYPE_PAN, 18351},
    {&PARAM_TYPE_OFFSETABLE_4, 18348},
    {&PARAM_TYPE_OFFSETABLE_3, 18349},
};

bool VolumeAndPanFamily(const GUID& type) {
    for (const GUID* t : {&PARAM_TYPE_VOLUME, &PARAM_TYPE_PAN, &PARAM_TYPE_MUTE, &PARAM_TYPE_NO_MIDI,
                          &PARAM_TYPE_OFFSETABLE_3, &PARAM_TYPE_OFFSETABLE_4})
        if (IsEqualGUID(*t, type)) return true;
    return false;
}

// A track's or bus's parameter of no name string of its own: the volume and pan family by its
// registered name, the rest by the registered names of its category and its type. Empty when the
// server does not know the type, so that the connection's own name stands in.
CString RegisteredParameterName(const EnvelopeParam& p) {
    const CString type = RegisteredName(p.parameterType);
    if (type.IsEmpty() || VolumeAndPanFamily(p.parameterType)) return type;
    const CString category = RegisteredName(p.category);
    if (category.IsEmpty()) return type;
    return category + u" - " + type;
}

// A track's or bus's parameter by its own name string, else by its registered names; empty for a
// send the graph does not know.
CString TrackParameterName(CTrack* track, const EnvelopeParam& p) {
    const bool onBus = IsEqualGUID(p.containerId, CONTAINER_BUS);
    if (onBus) {
        for (const BusName& own : kBusNames)
            if (IsEqualGUID(*own.type, p.parameterType)) return LoadAppText(own.text);
    } else if (IsEqualGUID(p.containerId, CONTAINER_TRACK)) {
        if (IsEqualGUID(p.parameterType, PARAM_TYPE_VOLUME)) return LoadAppText(kVolumeText);
        if (IsEqualGUID(p.parameterType, PARAM_TYPE_PAN)) return LoadAppText(kPanText);
    }
    for (const OwnName& own : kOwnNames) {
        if (!IsEqualGUID(*own.type, p.parameterType)) continue;
        if (!own.withBus) return LoadAppText(own.text);
        SendDestination to;
        if (!FindSendDestination(track, p.containerId, p.containerNumber, p.parameterType, p.parameterNumber, &to))
            return CString();
        CString s;
        s.Format(LoadAppText(own.text).GetString(), to.name.GetString());
        return s;
    }
    // A plug-in's parameter is named by its connection.
    if (IsController(p.parameterType) || IsEqualGUID(p.category, CATEGORY_NO_RETRY)) return ParameterName(p);
    return RegisteredParameterName(p);
}

// The surround panner's LFE mode switches, never offered on audio tracks and buses.
bool NeverOffered(const GUID& type) {
    return IsEqualGUID(type, PARAM_TYPE_SURROUND_LFE_MODE) || IsEqualGUID(type, PARAM_TYPE_SEND_SURROUND_LFE_MODE);
}

// An envelope's membership of its parameter's group, as one step: made joined (a new envelope)
// or left (one deleted). Undoing a creation takes the envelope out of the group as well as out of
// its track, so that the parameter no longer lists it, and gives the group back the value it held
// before the envelope drove it; undoing a deletion puts the envelope back. The group left is held
// by the step: when the envelope was all it held, the project lets it go, and joining again must
// not make a group of a new identity in its place.
class CEnvelopeJoinAction final : public CUndoAction {
public:
    // Made just after a new envelope joined, before it sends the group its value; or, for a
    // deletion, before the envelope leaves.
    CEnvelopeJoinAction(CStream* stream, BOOL joined) : m_stream(stream), m_joined(joined) {
        m_state = kDone;
        if (joined) m_before.Keep(stream, true);
        else m_left = stream->GetEnvelopeGroup();
    }
    ~CEnvelopeJoinAction() override {
        if (m_left) m_left->Release();
    }
    BOOL Undo() override { return Step(kDone, kUndone, !m_joined); }
    BOOL Redo() override { return Step(kUndone, kDone, m_joined); }

private:
    BOOL Step(LONG from, LONG to, BOOL join) {
        if (m_state != from) return FALSE;
        if (join) {
            CParamConnectionEnvelope* c = m_stream->PeekEnvelopeConnection();
            if (!c || FAILED(c->BindToConnectionGroup())) return FALSE;
            ReturnToGroupLeft(c, m_left);
            // Redone, the group holds again what the envelope had given it.
            if (m_joined) Restore(m_after);
        } else {
            if (m_joined) m_after.Keep(m_stream, false);
            IParamConnectionGroup* group = m_stream->GetEnvelopeGroup();
            m_stream->UnadviseEnvelope();
            if (group && m_joined) m_before.Restore(group);
            if (m_left) m_left->Release();
            m_left = group;
        }
        m_state = to;
        return TRUE;
    }
    void Restore(const CEnvelopeGroupValue& value) {
        if (IParamConnectionGroup* group = m_stream->GetEnvelopeGroup()) {
            value.Restore(group);
            group->Release();
        }
    }
    CStream* m_stream;
    BOOL m_joined;
    CEnvelopeGroupValue m_before, m_after;
    IParamConnectionGroup* m_left = nullptr;
};

}  // namespace

// The envelope's window, which placing a segment past its end widens: the edit's undo gives the
// window back with the segments.
class CEnvelopeWindowAction final : public CUndoAction {
public:
    explicit CEnvelopeWindowAction(CStream* stream) : m_stream(stream), m_before(stream->GetLength()) {}
    // After the edit: TRUE when the window changed (the action is then done and worth keeping).
    BOOL Finish() {
        m_after = m_stream->GetLength();
        if (m_after.GetRaw() == m_before.GetRaw()) return FALSE;
        m_state = kDone;
        return TRUE;
    }
    BOOL Undo() override { return Step(kDone, kUndone, m_before); }
    BOOL Redo() override { return Step(kUndone, kDone, m_after); }

private:
    BOOL Step(LONG from, LONG to, const CXTime& length) {
        if (m_state != from || FAILED(m_stream->SetLength(length, 0))) return FALSE;
        m_state = to;
        return TRUE;
    }
    CStream* m_stream;
    CXTime m_before, m_after;
};

// ---- Segments and nodes ----

BOOL ReadEnvelopeSegments(CStream* stream, std::vector<EnvelopeSegment>* out) {
    out->clear();
    if (!stream) return FALSE;
    for (LONG i = 0; i < stream->GetEventCount(); ++i) {
        LONGLONG t = 0;
        const CEvent* ev = stream->GetEventAt(i, &t);
        const CShapeEvent* shape = ev ? ev->GetShapeEvent() : nullptr;
        if (!shape) return FALSE;
        EnvelopeSegment s;
        s.start = t;
        CXTime length;
        shape->GetLength(&length);
        s.curve = shape->GetCurve();
        s.length = s.curve == MP_CURVE_JUMP ? 0 : std::max<LONGLONG>(0, length.GetFixedTicks());
        // A value that is not a number reads as the bottom of the range.
        s.startValue = std::isfinite(shape->GetStartValue()) ? std::clamp(shape->GetStartValue(), 0.0, 1.0) : 0.0;
        s.endValue = std::isfinite(shape->GetEndValue()) ? std::clamp(shape->GetEndValue(), 0.0, 1.0) : 0.0;
        out->push_back(s);
    }
    return TRUE;
}

// ---- The manager ----

void SortEnvelopeParams(std::vector<EnvelopeParam>* params) {
    if (!params) return;
    constexpr int kByName = 0, kSends = 1, kPlugIns = 2, kRuns = 3;
    std::vector<EnvelopeParam>& list = *params;
    const auto byName = [&](size_t a, size_t b) { return list[a].name.CompareNoCase(list[b].name) < 0; };
    std::vector<size_t> runs[kRuns];
    for (size_t i = 0; i < list.size(); ++i) {
        const int run = IsEqualGUID(list[i].category, CATEGORY_NO_RETRY) ? kPlugIns
                        : SendLike(list[i].parameterType)                 ? kSends
                                                                          : kByName;
        runs[run].push_back(i);
    }
    std::stable_sort(runs[kByName].begin(), runs[kByName].end(), byName);
    for (int run : {kSends, kPlugIns})
        std::stable_sort(runs[run].begin(), runs[run].end(), [&](size_t a, size_t b) {
            const DWORD x = list[a].parameterNumber, y = list[b].parameterNumber;
            return x != y ? x < y : byName(a, b);
        });
    // The runs merged: each time the head first by name, of heads alike the one gathered first.
    std::vector<EnvelopeParam> sorted;
    sorted.reserve(list.size());
    size_t at[kRuns] = {};
    for (;;) {
        int best = -1;
        for (int run = 0; run < kRuns; ++run) {
            if (at[run] == runs[run].size()) continue;
            const size_t a = runs[run][at[run]];
            const size_t b = best < 0 ? a : runs[best][at[best]];
            const int order = list[a].name.CompareNoCase(list[b].name);
            if (best < 0 || order < 0 || (order == 0 && a < b)) best = run;
        }
        if (best < 0) break;
        sorted.push_back(std::move(list[runs[best][at[best]++]]));
    }
    list.swap(sorted);
}

EnvelopeParam CEnvelopeManager::MidiTrackParameter(CTrack* track, const GUID& type, DWORD number) {
    EnvelopeParam p;
    p.connectionType = CONN_TYPE_LEGACY_CLIP;
    p.containerId = CONTAINER_TRACK;
    p.containerNumber = track->GetId();
    p.category = CATEGORY_TRACK;
    p.parameterType = type;
    p.parameterNumber = number;
    p.needsMidiOutput = TRUE;
    // A controller the track sends already: its output connection says what to bind to.
    ITrackConnectionHolder* holder = track->GetConnectionHolder();
    ComPtr<IParamConnection> output;
    GUID wanted = type;
    if (holder && holder->FindConnection(0, &wanted, number, &output) == S_OK && output) {
        int containerNumber = 0;
        if (SUCCEEDED(output->GetContainerAttributes(&p.containerId, &containerNumber, &p.containerGuid)) &&
            SUCCEEDED(output->GetCategoryAttributes(&p.category, &p.clsid)) &&
            SUCCEEDED(output->GetParameterAttributes(&p.parameterType, &p.parameterNumber))) {
            p.containerNumber = containerNumber;
            p.needsMidiOutput = FALSE;
        }
    }
    p.name = ParameterName(p);
    return p;
}

CStream* CEnvelopeManager::AddMidiEnvelope(CFenwirthDoc* doc, CTrack* track, CWnd* owner) {
    if (!doc || !track || track->IsAudioTrack()) return nullptr;
    LONG kind = CCmdMidiToShapes::kController, number = 7, channel = 0;
    CMidiEnvelopeDlg dialog(&kind, &number, &channel, nullptr, owner);
    if (dialog.DoModal() != IDOK) return nullptr;
    BYTE eventKind = 0;
    GUID type{};
    if (!CCmdMidiToShapes::ParameterOf(kind, &eventKind, &type)) return nullptr;
    const DWORD key = DWORD(std::clamp<LONG>(channel, 0, 15)) << 24 |
                      (kind >= CCmdMidiToShapes::kController ? DWORD(number) & 0xFFFFFF : 0);
    // One envelope a parameter: a second would fight the first for the same controller.
    if (FindEnvelopeStream(track, type, key)) {
        AfxMessageBox(LoadAppText(kControllerTakenText).GetString(), MB_ICONEXCLAMATION);
        return nullptr;
    }
    CStream* made = CreateEnvelope(doc, track, MidiTrackParameter(track, type, key));
    if (!made) AfxMessageBox(LoadAppText(kNotDoneText).GetString(), MB_ICONEXCLAMATION);
    return made;
}

void CEnvelopeManager::CollectParameters(CTrack* track) {
    m_params.clear();
    m_items.clear();
    if (!track) return;
    m_forBus = FALSE;
    Collect(track, CONTAINER_TRACK, track->GetId(), track->IsAudioTrack());
}

void CEnvelopeManager::CollectBusParameters(CTrack* track, LONG busId) {
    m_params.clear();
    m_items.clear();
    if (!track) return;
    m_forBus = TRUE;
    Collect(track, CONTAINER_BUS, busId, TRUE);
}

void CEnvelopeManager::Collect(CTrack* track, const GUID& container, LONG id, BOOL audio) {
    const BOOL onTrack = IsEqualGUID(container, CONTAINER_TRACK);
    ComPtr<IParamConnectionGroups> groups;
    ComPtr<IEnumParamConnectionGroups> found;
    ULONG count = 0;
    if (SUCCEEDED(track->GetParamConnectionGroups(&groups)) && groups &&
        SUCCEEDED(FindGroupsByAttribute(groups.Get(), &GUID_NULL, &container, id, &GUID_NULL, &GUID_NULL,
                                        &GUID_NULL, &GUID_NULL, kAnyParamNumber, nullptr, &found, &count)) &&
        found) {
        for (;;) {
            ComPtr<IParamConnectionGroup> group;
            ULONG fetched = 0;
            if (found->Next(1, &group, &fetched) != S_OK || fetched != 1 || !group) break;
            // The parameter's own connection names it; envelopes alone do not make a parameter.
            ComPtr<IParamConnection> chosen;
            bool excluded = false;
            ForEachParameterConnection(group.Get(), [&](const ComPtr<IParamConnection>& c, const GUID& type) {
                if (IsEqualGUID(type, kExcludedConnection)) excluded = true;
                if (!chosen || IsEqualGUID(type, CONN_TYPE_CATEGORIZED)) chosen = c;
                return false;
            });
            if (!chosen || excluded) continue;
            EnvelopeParam p;
            int number = 0;
            chosen->GetConnectionType(&p.connectionType);
            if (FAILED(chosen->GetContainerAttributes(&p.containerId, &number, &p.containerGuid)) ||
                FAILED(chosen->GetCategoryAttributes(&p.category, &p.clsid)) ||
                FAILED(chosen->GetParameterAttributes(&p.parameterType, &p.parameterNumber)))
                continue;
            p.containerNumber = number;
            // Controllers and the second on/off switch mean nothing on an audio track; a bus keeps them.
            if (audio && onTrack && (IsController(p.parameterType) || IsEqualGUID(p.parameterType, PARAM_TYPE_NO_MIDI)))
                continue;
            if (audio && NeverOffered(p.parameterType)) continue;
            p.name = TrackParameterName(track, p);
            if (p.name.IsEmpty()) p.name = ConnectionName(chosen.Get());
            if (p.name.IsEmpty()) continue;
            // The same parameter reached twice; two plug-ins' parameters of one number are not.
            const bool twin = std::any_of(m_params.begin(), m_params.end(), [&](const EnvelopeParam& q) {
                return IsEqualGUID(q.parameterType, p.parameterType) && q.parameterNumber == p.parameterNumber &&
                       IsEqualGUID(q.containerGuid, p.containerGuid);
            });
            if (!twin) m_params.push_back(p);
        }
    }
    // A MIDI track offers its standard controllers whether it sends them yet or not.
    if (!audio && onTrack) {
        for (DWORD number : {7u, 10u, 91u, 93u}) {
            const bool listed = std::any_of(m_params.begin(), m_params.end(), [&](const EnvelopeParam& q) {
                return IsController(q.parameterType) && q.parameterNumber == number;
            });
            if (listed) continue;
            m_params.push_back(MidiTrackParameter(track, PARAM_TYPE_CONTROLLER, number));
        }
    }
    SortEnvelopeParams(&m_params);
    for (EnvelopeParam& p : m_params) {
        CStream* s = onTrack ? FindEnvelopeStream(track, p.parameterType, p.parameterNumber, nullptr, 0, &p.containerGuid)
                             : FindEnvelopeStream(track, p.parameterType, p.parameterNumber, &container, id,
                                                  &p.containerGuid);
        p.stream = s && s->GetEventCount() > 0 ? s : nullptr;
    }
}

void CEnvelopeManager::CollectClipParameters(CTrack* track, CStream* clip) {
    if (!track || !clip) return;
    CStream* content = clip->GetClipContentStream();
    if (!content) content = clip;
    GUID id = GUID_NULL;
    content->GetClipId(&id);
    if (IsEqualGUID(id, GUID_NULL)) return;
    std::vector<EnvelopeParam> own;
    // An audio clip has its own volume and pan; a MIDI clip one offset of its notes' velocities.
    std::vector<const GUID*> types{&PARAM_TYPE_VEL_OFFSET};
    if (track->IsAudioTrack()) types = {&PARAM_TYPE_VOLUME, &PARAM_TYPE_PAN};
    for (const GUID* type : types) {
        EnvelopeParam p;
        p.connectionType = CONN_TYPE_LEGACY_CLIP;
        p.containerId = CONTAINER_CLIP;
        p.containerNumber = LONG(0x80000000u);
        p.containerGuid = id;
        p.category = CATEGORY_TRACK;
        p.parameterType = *type;
        p.parameterNumber = kAnyNumber;
        p.clip = content;
        // Named by its type alone: the clip is the container, not a category of the track.
        p.name = RegisteredName(p.parameterType);
        if (p.name.IsEmpty()) continue;
        CStream* s = content->FindClipEnvelope(*type);
        p.stream = s && s->GetEventCount() > 0 ? s : nullptr;
        own.push_back(p);
    }
    SortEnvelopeParams(&own);
    for (EnvelopeParam& p : own) m_params.push_back(std::move(p));
}

BOOL CEnvelopeManager::BuildTrackMenu(CTrack* track, HMENU popup, CStream* clip) {
    if (!track || !popup) return FALSE;
    CollectParameters(track);
    CollectClipParameters(track, clip);
    return BuildMenu(track, popup, kFirstTrackItem, kLastTrackItem);
}

BOOL CEnvelopeManager::BuildBusMenu(CTrack* track, LONG busId, HMENU popup, UINT first, UINT last) {
    if (!track || !popup) return FALSE;
    CollectBusParameters(track, busId);
    return BuildMenu(track, popup, first, last);
}

CEnvelopeManager::CEnvelopeManager() = default;

CEnvelopeManager::~CEnvelopeManager() { LetGoOfMenus(); }

void CEnvelopeManager::LetGoOfMenus() {
    // The menu they were put in has destroyed them (or will): only the item records go.
    for (std::unique_ptr<CColorMenu>* menu : {&m_existingMenu, &m_createMenu, &m_clipMenu, &m_clipCreateMenu})
        if (*menu) {
            (*menu)->Detach();
            menu->reset();
        }
}

BOOL CEnvelopeManager::BuildMenu(CTrack* track, HMENU popup, UINT first, UINT last) {
    LetGoOfMenus();
    m_menuFirst = first;
    m_menuLast = last;
    const bool withClip = std::any_of(m_params.begin(), m_params.end(), [](const EnvelopeParam& p) { return p.clip; });
    auto existing = std::make_unique<CColorMenu>(FALSE), create = std::make_unique<CColorMenu>(FALSE);
    std::unique_ptr<CColorMenu> clipExisting, clipCreate;
    if (withClip) {
        clipExisting = std::make_unique<CColorMenu>(FALSE);
        clipCreate = std::make_unique<CColorMenu>(FALSE);
    }
    if (!popup || !existing->CreatePopupMenu() || !create->CreatePopupMenu() ||
        (withClip && (!clipExisting->CreatePopupMenu() || !clipCreate->CreatePopupMenu()))) {
        for (CColorMenu* menu : {existing.get(), create.get(), clipExisting.get(), clipCreate.get()})
            if (HMENU h = menu ? menu->Detach() : nullptr) ::DestroyMenu(h);
        return FALSE;
    }
    m_plugIns.clear();
    const std::vector<EnvelopePlugIn> plugIns = NamedPlugIns();
    UINT id = first;
    // A plug-in's parameters keep items of their own beside its item, each one envelope a click.
    for (size_t i = 0; i < m_params.size() && id <= last; ++i) {
        const EnvelopeParam& p = m_params[i];
        const COLORREF colour =
            p.stream ? EnvelopeColour(p.stream)
                     : ParameterColour(track, p.containerId, p.containerNumber, p.parameterType, p.parameterNumber);
        // A clip's own parameters go to the clip's two submenus.
        CColorMenu* has = p.clip ? clipExisting.get() : existing.get();
        CColorMenu* can = p.clip ? clipCreate.get() : create.get();
        if (p.stream) has->AddColorItem(id, colour, p.name, IsShown(p.stream), 0);
        else can->AddColorItem(id, colour, p.name, FALSE, 0);
        m_items[id++] = i;
    }
    for (size_t k = 0; k < plugIns.size() && id <= last; ++k, ++id) {
        if (k == 0) ::AppendMenuW(create->m_hMenu, MF_SEPARATOR, 0, nullptr);
        CString text;
        text.Format(u"%s %d ...", plugIns[k].name.GetString(), plugIns[k].number);
        ::AppendMenuW(create->m_hMenu, MF_STRING, id, text.GetString());
        m_plugIns[id] = plugIns[k];
    }
    const CString existingTitle = LoadAppText(m_forBus ? kBusExistingTitle : kExistingTitle),
                  createTitle = LoadAppText(m_forBus ? kBusCreateTitle : kCreateTitle);
    ::AppendMenuW(popup, MF_POPUP | (::GetMenuItemCount(existing->m_hMenu) ? 0 : MF_GRAYED),
                  UINT_PTR(existing->m_hMenu), existingTitle.GetString());
    ::AppendMenuW(popup, MF_POPUP | (::GetMenuItemCount(create->m_hMenu) ? 0 : MF_GRAYED), UINT_PTR(create->m_hMenu),
                  createTitle.GetString());
    if (withClip) {
        ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        for (CColorMenu* menu : {clipExisting.get(), clipCreate.get()}) {
            const CString title = LoadAppText(menu == clipExisting.get() ? kClipExistingTitle : kClipCreateTitle);
            ::AppendMenuW(popup, MF_POPUP | (::GetMenuItemCount(menu->m_hMenu) ? 0 : MF_GRAYED), UINT_PTR(menu->m_hMenu),
                          title.GetString());
        }
    }
    m_existingMenu = std::move(existing);
    m_createMenu = std::move(create);
    m_clipMenu = std::move(clipExisting);
    m_clipCreateMenu = std::move(clipCreate);
    return TRUE;
}

BOOL CEnvelopeManager::MeasureMenuItem(MEASUREITEMSTRUCT* measure) {
    CColorMenu* const menus[] = {m_existingMenu.get(), m_createMenu.get(), m_clipMenu.get(), m_clipCreateMenu.get()};
    return MeasureOwnedMenuItem(menus, measure);
}

BOOL CEnvelopeManager::DrawMenuItem(DRAWITEMSTRUCT* draw) {
    CColorMenu* const menus[] = {m_existingMenu.get(), m_createMenu.get(), m_clipMenu.get(), m_clipCreateMenu.get()};
    return DrawOwnedMenuItem(menus, draw);
}

BOOL CEnvelopeManager::LookupParameterCommand(UINT id, EnvelopeParam* out) const {
    auto it = m_items.find(id);
    if (it == m_items.end() || it->second >= m_params.size()) return FALSE;
    if (out) *out = m_params[it->second];
    return TRUE;
}

CString CEnvelopeManager::GetCommandPrompt(UINT id) const {
    UINT text = 0;
    if (auto it = m_items.find(id); it != m_items.end() && it->second < m_params.size()) {
        const EnvelopeParam& p = m_params[it->second];
        text = p.clip ? kClipEnvelopePrompt : p.stream ? kExistingEnvelopePrompt : kCreateEnvelopeName;
    } else if (m_plugIns.count(id)) {
        text = kCreateEnvelopeName;
    }
    return text ? LoadAppText(text) : CString();
}

BOOL CEnvelopeManager::GetMenuItemPrompt(UINT id, CString& prompt) const {
    if (id >= kFirstReassignItem && id <= kLastReassignItem && (m_items.count(id) || m_plugIns.count(id))) {
        prompt = LoadAppText(kReassignItemPrompt);
        return !prompt.IsEmpty();
    }
    if (id < m_menuFirst || id > m_menuLast) return FALSE;
    prompt = GetCommandPrompt(id);
    return !prompt.IsEmpty();
}

BOOL CEnvelopeManager::BuildReassignMenu(CStream* stream, HMENU popup) {
    GUID container{}, parameter{};
    LONG containerNumber = 0;
    DWORD number = 0;
    CTrack* track = stream ? stream->GetTrack() : nullptr;
    if (!track || !popup || !stream->GetEnvelopeParameter(&container, &containerNumber, &parameter, &number)) return FALSE;
    const BOOL onTrack = IsEqualGUID(container, CONTAINER_TRACK);
    if (onTrack) CollectParameters(track);
    else if (IsEqualGUID(container, CONTAINER_BUS)) CollectBusParameters(track, containerNumber);
    else return FALSE;
    const BOOL midi = onTrack && !track->IsAudioTrack();
    m_plugIns.clear();
    const std::vector<EnvelopePlugIn> plugIns = NamedPlugIns();
    std::vector<bool> wanted(plugIns.size(), false);
    std::vector<size_t> synth;
    UINT id = kFirstReassignItem;
    for (size_t i = 0; i < m_params.size() && id <= kLastReassignItem; ++i) {
        const EnvelopeParam& p = m_params[i];
        if (IsReassignTarget(p, track, container, containerNumber) == FALSE || (midi && !IsController(p.parameterType)))
            continue;
        // A named plug-in's parameters are chosen in its own dialog, behind one item.
        const auto of = std::find_if(plugIns.begin(), plugIns.end(), [&](const EnvelopePlugIn& g) {
            return IsPlugInParameter(p) && IsEqualGUID(p.clsid, g.clsid) && IsEqualGUID(p.containerGuid, g.instance);
        });
        if (of != plugIns.end()) {
            wanted[size_t(of - plugIns.begin())] = true;
            continue;
        }
        // The equaliser's parameters wait for their submenu, after the strip's own.
        if (IsSoftSynthParameter(p)) {
            synth.push_back(i);
            continue;
        }
        ::AppendMenuW(popup, MF_STRING, id, p.name.GetString());
        m_items[id++] = i;
    }
    // Only an audio track or a bus has the equaliser; a MIDI track never listed its parameters.
    if (!synth.empty() && !midi && id <= kLastReassignItem) {
        HMENU sub = ::CreatePopupMenu();
        for (size_t k = 0; sub && k < synth.size() && id <= kLastReassignItem; ++k) {
            ::AppendMenuW(sub, MF_STRING, id, m_params[synth[k]].name.GetString());
            m_items[id++] = synth[k];
        }
        if (sub) {
            if (::GetMenuItemCount(popup) > 0) ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
            ::AppendMenuW(popup, MF_POPUP, UINT_PTR(sub), LoadAppText(onTrack ? kTrackSynthTitle : kBusSynthTitle).GetString());
        }
    }
    for (size_t k = 0; k < plugIns.size() && id <= kLastReassignItem; ++k) {
        if (!wanted[k]) continue;
        if (id > kFirstReassignItem && m_plugIns.empty()) ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        CString text;
        text.Format(u"%s %d ...", plugIns[k].name.GetString(), plugIns[k].number);
        ::AppendMenuW(popup, MF_STRING, id, text.GetString());
        m_plugIns[id++] = plugIns[k];
    }
    // On a MIDI track any other controller can be named in the MIDI envelope dialog.
    if (midi) {
        if (id > kFirstReassignItem) ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        ::AppendMenuW(popup, MF_STRING, kReassignToMidiItem, LoadAppText(kAddMidiEnvelopeText).GetString());
        return TRUE;
    }
    return id > kFirstReassignItem ? TRUE : FALSE;
}

BOOL CEnvelopeManager::ReassignByCommand(CFenwirthDoc* doc, UINT id, CStream* stream) {
    EnvelopeParam p;
    if (!doc || !stream || id < kFirstReassignItem || id > kLastReassignItem || !LookupParameterCommand(id, &p))
        return FALSE;
    CTrack* track = stream->GetTrack();
    if (!track ||
        FindEnvelopeStream(track, p.parameterType, p.parameterNumber, &p.containerId, p.containerNumber, &p.containerGuid))
        return FALSE;
    return Reassign(doc, stream, p);
}

BOOL CEnvelopeManager::IsReassignTarget(const EnvelopeParam& p, CTrack* track, const GUID& container,
                                         LONG containerNumber) {
    if (p.name.IsEmpty()) return FALSE;
    // A parameter with an envelope of its own, empty or not, is no target.
    const BOOL onTrack = IsEqualGUID(container, CONTAINER_TRACK);
    const CStream* own =
        onTrack ? FindEnvelopeStream(track, p.parameterType, p.parameterNumber, nullptr, 0, &p.containerGuid)
                : FindEnvelopeStream(track, p.parameterType, p.parameterNumber, &container, containerNumber,
                                     &p.containerGuid);
    return own ? FALSE : TRUE;
}

BOOL CEnvelopeManager::ReassignToPlugInParameter(CFenwirthDoc* doc, UINT id, CStream* stream, CWnd* owner) {
    EnvelopePlugIn plugIn;
    GUID container{}, type{};
    LONG containerNumber = 0;
    DWORD number = 0;
    CTrack* track = stream ? stream->GetTrack() : nullptr;
    if (!doc || !track || !LookupPlugInCommand(id, &plugIn) ||
        !stream->GetEnvelopeParameter(&container, &containerNumber, &type, &number))
        return FALSE;
    std::vector<const EnvelopeParam*> candidates;
    std::vector<CString> names;
    CString current;
    for (const EnvelopeParam& p : m_params) {
        if (p.stream == stream && current.IsEmpty()) current = p.name;
        if (!IsPlugInParameter(p) || !IsEqualGUID(p.clsid, plugIn.clsid) || !IsEqualGUID(p.containerGuid, plugIn.instance) ||
            !IsReassignTarget(p, track, container, containerNumber))
            continue;
        candidates.push_back(&p);
        names.push_back(p.name);
    }
    CString first, second, plugInName;
    plugInName.Format(u"%s %d", plugIn.name.GetString(), plugIn.number);
    first.Format(LoadAppText(kReassignPlugInCaption).GetString(), current.GetString());
    second.Format(LoadAppText(kReassignPlugInPrompt).GetString(), plugInName.GetString());
    CReassignPluginParamDlg dialog(first, second, &names, owner);
    if (dialog.DoModal() != IDOK) return FALSE;
    const int chosen = dialog.GetChosen();
    if (chosen < 0 || size_t(chosen) >= candidates.size()) return FALSE;
    return Reassign(doc, stream, *candidates[size_t(chosen)]);
}

BOOL CEnvelopeManager::ReassignToMidiParameter(CFenwirthDoc* doc, CStream* stream, CWnd* owner) {
    CTrack* track = stream ? stream->GetTrack() : nullptr;
    GUID container{}, type{};
    LONG containerNumber = 0;
    DWORD number = 0;
    if (!doc || !track || track->IsAudioTrack() ||
        !stream->GetEnvelopeParameter(&container, &containerNumber, &type, &number))
        return FALSE;
    // The dialog starts from the envelope's own kind when it drives a MIDI message.
    LONG kind = CCmdMidiToShapes::kController, chosen = 7, channel = 0;
    for (LONG k = CCmdMidiToShapes::kWheel; k <= CCmdMidiToShapes::kNrpn; ++k) {
        BYTE eventKind = 0;
        GUID t{};
        if (CCmdMidiToShapes::ParameterOf(k, &eventKind, &t) && IsEqualGUID(t, type)) {
            kind = k;
            chosen = LONG(number & 0xFFFFFF);
            channel = LONG(number >> 24 & 0x0F);
        }
    }
    CMidiEnvelopeDlg dialog(&kind, &chosen, &channel, nullptr, owner);
    if (dialog.DoModal() != IDOK) return FALSE;
    BYTE eventKind = 0;
    GUID target{};
    if (!CCmdMidiToShapes::ParameterOf(kind, &eventKind, &target)) return FALSE;
    const DWORD key = DWORD(std::clamp<LONG>(channel, 0, 15)) << 24 |
                      (kind >= CCmdMidiToShapes::kController ? DWORD(chosen) & 0xFFFFFF : 0);
    // A parameter with an envelope of its own is no target: two envelopes would fight over it.
    if (CStream* own = FindEnvelopeStream(track, target, key)) {
        if (own != stream) AfxMessageBox(LoadAppText(kControllerTakenText).GetString(), MB_ICONEXCLAMATION);
        return FALSE;
    }
    return Reassign(doc, stream, MidiTrackParameter(track, target, key));
}

BOOL CEnvelopeManager::Reassign(CFenwirthDoc* doc, CStream* stream, const EnvelopeParam& p) {
    EnvelopeTarget target{};
    target.connectionType = CONN_TYPE_LEGACY_CLIP;
    target.containerId = p.containerId;
    target.containerNum = p.containerNumber;
    target.containerObjectId = p.containerGuid;
    target.categoryId = p.category;
    target.categoryClsid = p.clsid;
    target.parameterType = p.parameterType;
    target.parameterNum = p.parameterNumber;
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kReassignEnvelopeName));
    if (!group || !group->Add(std::unique_ptr<CUndoAction>(CCmdAssignEnvelope::Create(stream, target)))) return FALSE;
    return ClipsToolCommit(doc, std::move(group));
}

void CEnvelopeManager::SetShown(const CStream* stream, BOOL shown) {
    if (!stream) return;
    if (shown) m_hidden.erase(stream);
    else m_hidden.insert(stream);
}

const std::set<size_t>* CEnvelopeManager::SelectedNodes(const CStream* stream) const {
    auto it = m_selected.find(stream);
    return it == m_selected.end() ? nullptr : &it->second;
}

void CEnvelopeManager::SelectNodes(const CStream* stream, std::set<size_t> nodes) {
    if (!stream) return;
    if (nodes.empty()) m_selected.erase(stream);
    else m_selected[stream] = std::move(nodes);
}

void CEnvelopeManager::SelectNodesInRect(IEnvelopeRows& rows, LONG firstRow, LONG lastRow, const RECT& rect, BOOL add) {
    if (!add) m_selected.clear();
    for (LONG row = std::max<LONG>(0, firstRow); row <= lastRow; ++row) {
        CTrack* track = rows.EnvelopeRowTrack(row);
        RECT band;
        if (!track || !rows.EnvelopeBand(row, &band)) continue;
        for (LONG i = 0; i < track->GetClipCount(); ++i) {
            CStream* s = track->GetClipAt(i);
            std::vector<EnvelopeSegment> segments;
            if (!rows.IsRowEnvelope(row, s) || !ReadEnvelopeSegments(s, &segments)) continue;
            const std::vector<EnvelopeNode> nodes = EnvelopeNodes(segments);
            const ShapeDisplay display = EnvelopeDisplayOf(s);
            std::set<size_t> chosen = add && SelectedNodes(s) ? *SelectedNodes(s) : std::set<size_t>();
            for (size_t k = 0; k < nodes.size(); ++k) {
                const LONG x = rows.EnvelopeTimeToX(nodes[k].time),
                           y = CShapeCache::DisplayToY(band, display.ToDisplay(nodes[k].value));
                if (x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom) chosen.insert(k);
            }
            SelectNodes(s, std::move(chosen));
        }
        rows.InvalidateEnvelopeRow(row);
    }
}

BOOL CEnvelopeManager::RunParameterCommand(CFenwirthDoc* doc, CTrack* track, UINT id) {
    EnvelopeParam p;
    if (!doc || !track || !LookupParameterCommand(id, &p)) return FALSE;
    if (p.stream) {
        const BOOL shown = IsShown(p.stream);
        if (shown)
            if (CTrkEvtSelection* sel = doc->GetSelection()) sel->DeselectStream(p.stream);
        SetShown(p.stream, shown ? FALSE : TRUE);
        return TRUE;
    }
    CStream* made = p.clip ? CreateClipEnvelope(doc, track, p) : CreateEnvelope(doc, track, p);
    if (!made) return FALSE;
    SetShown(made, TRUE);
    return TRUE;
}

int CEnvelopeManager::ShowTrackEnvelopes(CFenwirthDoc* doc, CTrack* track, const GUID& type, DWORD number,
                                         BOOL shown) {
    int count = 0;
    for (LONG i = 0; track && i < track->GetClipCount(); ++i) {
        CStream* s = track->GetClipAt(i);
        if (!s || s->GetStreamKind() != 2 || CTrack::IsClipContainerEnvelope(s)) continue;
        GUID container{}, parameter{};
        LONG containerNumber = 0;
        DWORD param = 0;
        if (!s->GetEnvelopeParameter(&container, &containerNumber, &parameter, &param)) continue;
        if (!IsEqualGUID(parameter, type) || (number != kAnyNumber && param != number)) continue;
        if (!shown)
            if (CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr) sel->DeselectStream(s);
        SetShown(s, shown);
        ++count;
    }
    return count;
}

CStream* CEnvelopeManager::FindEnvelopeStream(CTrack* track, const GUID& type, DWORD number, const GUID* owner,
                                               LONG ownerNumber, const GUID* object) {
    if (!track) return nullptr;
    for (LONG i = 0; i < track->GetClipCount(); ++i) {
        CStream* s = track->GetClipAt(i);
        if (!s || s->GetStreamKind() != 2 || CTrack::IsClipContainerEnvelope(s)) continue;
        GUID container{}, parameter{}, instance{};
        LONG containerNumber = 0;
        DWORD param = 0;
        if (!s->GetEnvelopeParameter(&container, &containerNumber, &parameter, &param, &instance)) continue;
        if (owner && (!IsEqualGUID(container, *owner) || containerNumber != ownerNumber)) continue;
        // Two plug-ins of one bin number their parameters alike: the instance tells them apart.
        if (object && !IsEqualGUID(*object, GUID_NULL) && !IsEqualGUID(instance, GUID_NULL) &&
            !IsEqualGUID(instance, *object))
            continue;
        if (IsEqualGUID(parameter, type) && (number == kAnyNumber || param == number)) return s;
    }
    return nullptr;
}

CStream* CEnvelopeManager::CreateEnvelope(CFenwirthDoc* doc, CTrack* track, const EnvelopeParam& p) {
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kCreateEnvelopeName));
    CStream* stream = group ? AddEnvelope(doc, track, p, group.get()) : nullptr;
    if (!stream || !ClipsToolCommit(doc, std::move(group))) return nullptr;
    stream->ApplyEnvelopeAtNow();
    return stream;
}

CStream* CEnvelopeManager::AddEnvelope(CFenwirthDoc* doc, CTrack* track, const EnvelopeParam& p, CUndoComposite* into) {
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel || !track || !into) return nullptr;
    // The envelope's own actions: a failure takes back these alone, not what the caller's group
    // already holds.
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kCreateEnvelopeName));
    if (!group) return nullptr;
    // A controller the track does not send yet gets its output first, or the envelope drives nothing.
    if (p.needsMidiOutput) {
        GUID type = p.parameterType;
        if (!group->Add(std::unique_ptr<CUndoAction>(
                CInsertTrackMidiOutConnection::Create(track, &type, p.parameterNumber, doc))))
            return nullptr;
    }
    CStream* stream = CStream::Create(track, 1, CStream::kListedClip);
    if (!stream) {
        group->Revert();
        return nullptr;
    }
    auto* made = new (std::nothrow) CCreateStream(stream);
    if (!made || !made->Commit(sel)) {
        delete made;
        track->RemoveClip(stream);
        CStream::Destroy(stream);
        group->Revert();
        return nullptr;
    }
    if (!group->Add(std::unique_ptr<CUndoAction>(made))) {
        group->Revert();
        return nullptr;
    }
    GUID containerId = p.containerId, object = p.containerGuid, type = p.parameterType, category = p.category,
         clsid = p.clsid;
    if (FAILED(stream->BindEnvelope(&containerId, p.containerNumber, &object, &type, p.parameterNumber, &category,
                                    &clsid, TRUE)) ||
        !group->Add(std::unique_ptr<CUndoAction>(new (std::nothrow) CEnvelopeJoinAction(stream, TRUE)))) {
        stream->UnadviseEnvelope();
        group->Revert();
        return nullptr;
    }
    if (!AddFirstNode(stream, group.get())) {
        group->Revert();
        return nullptr;
    }
    // Without memory to keep it the group takes the envelope back itself.
    return into->Add(std::move(group)) ? stream : nullptr;
}

CStream* CEnvelopeManager::CreateClipEnvelope(CFenwirthDoc* doc, CTrack* track, const EnvelopeParam& p) {
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    CStream* content = p.clip;
    if (!sel || !track || !content || content->GetTrack() != track) return nullptr;
    ComPtr<IClip> clip;
    if (FAILED(content->GetClip(&clip)) || !clip) return nullptr;
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kCreateEnvelopeName));
    if (!group) return nullptr;
    // One that has lost its last node gets its line again: a second would fight it.
    CStream* stream = content->FindClipEnvelope(p.parameterType);
    if (stream && stream->GetEventCount() > 0) return nullptr;
    // One flat line over the clip: its volume at the fader's unity (its neutral value too),
    // anything else at its middle.
    const double value = IsEqualGUID(p.parameterType, PARAM_TYPE_VOLUME) ? 101.0 / 127.0 : 0.5;
    if (!stream) {
        stream = CStream::Create(track, 4, CStream::kListedClip);
        if (!stream) return nullptr;
        auto* made = new (std::nothrow) CCreateStream(stream);
        if (!made || !made->Commit(sel)) {
            delete made;
            track->RemoveClip(stream);
            CStream::Destroy(stream);
            return nullptr;
        }
        if (!group->Add(std::unique_ptr<CUndoAction>(made))) return nullptr;
        ComPtr<IParamConnectionEnvelope> c;
        if (FAILED(stream->SetClip(clip.Get())) || FAILED(stream->GetEnvelopeConnection(&c)) || !c) {
            group->Revert();
            return nullptr;
        }
        stream->CopyTimes(*content);
        GUID kind = p.connectionType, container = p.containerId, object = p.containerGuid, type = p.parameterType,
             category = p.category, clsid = p.clsid;
        // Typed, or the file writes it as no envelope at all.
        c->Lock(TRUE);
        c->SetConnectionType(&kind);
        c->SetParameterAttributes(&type, p.parameterNumber);
        c->SetContainerAttributes(&container, p.containerNumber, &object);
        c->SetCategoryAttributes(&category, &clsid);
        if (IsEqualGUID(p.parameterType, PARAM_TYPE_VOLUME)) c->SetNeutralValue(value);
        c->Lock(FALSE);
    }
    LONGLONG from = 0, to = 0;
    GetStreamWindow(content, &from, &to);
    EnvelopeSegment line;
    line.curve = MP_CURVE_LINEAR;
    line.start = from;
    line.length = std::max<LONGLONG>(0, to - from);
    line.startValue = line.endValue = value;
    const CEvent e = MakeSegmentEvent(stream->GetAbsoluteStart().PeekConverter(), line);
    if (!e.GetShapeEvent() || !group->Add(std::unique_ptr<CUndoAction>(CInsertShapeEvent::Create(stream, 0, e, FALSE)))) {
        group->Revert();
        return nullptr;
    }
    return ClipsToolCommit(doc, std::move(group)) ? stream : nullptr;
}

BOOL CEnvelopeManager::AddFirstNode(CStream* stream, CUndoComposite* into) {
    if (!stream || !into) return FALSE;
    EnvelopeSegment node;
    node.curve = MP_CURVE_JUMP;
    node.startValue = node.endValue = ParameterValue(stream);
    const CEvent e = MakeSegmentEvent(stream->GetAbsoluteStart().PeekConverter(), node);
    return e.GetShapeEvent() && into->Add(std::unique_ptr<CUndoAction>(CInsertShapeEvent::Create(stream, 0, e, FALSE)));
}

BOOL CEnvelopeManager::DeleteEnvelope(CFenwirthDoc* doc, CStream* stream) {
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel || !stream) return FALSE;
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(kDeleteEnvelopeName));
    auto destroy = std::unique_ptr<CDestroyStream>(new (std::nothrow) CDestroyStream(stream));
    auto leave = std::unique_ptr<CEnvelopeJoinAction>(new (std::nothrow) CEnvelopeJoinAction(stream, FALSE));
    if (!group || !destroy || !leave) return FALSE;
    sel->DeselectStream(stream);
    stream->UnadviseEnvelope();
    if (!group->Add(std::move(leave))) return FALSE;
    if (!destroy->Do(sel)) {
        group->Revert();
        return FALSE;
    }
    if (!group->Add(std::move(destroy))) {
        group->Revert();
        return FALSE;
    }
    return ClipsToolCommit(doc, std::move(group));
}

// ---- Value mapping and drawing ----

const ShapeCacheSettings& EnvelopeCacheSettings() {
    static const ShapeCacheSettings settings = [] {
        ShapeCacheSettings out;
        CAppRegKey key(u"ToolView", FALSE);
        out.horizontalSnap = LONGLONG(key.ReadDWord(u"HorizontalSnap", DWORD(out.horizontalSnap)));
        out.verticalSnap = double(key.ReadDWord(u"VerticalSnap", 5)) / 100.0;
        // Read as signed: a border stored as -1 is held to the least tolerance, not a huge one.
        out.hitTestBorder = LONG(key.ReadDWord(u"EnvelopeHitTestBorder", DWORD(out.hitTestBorder)));
        return out;
    }();
    return settings;
}

ShapeDisplay EnvelopeDisplayOf(CStream* stream) {
    ShapeDisplay d;
    GUID type{};
    DWORD number = 0;
    if (!EnvelopeParameterType(stream, &type, &number)) return d;
    static const GUID kFaderScaled[] = {
        PARAM_TYPE_VOLUME, PARAM_TYPE_OFFSETABLE_2, PARAM_TYPE_OFFSETABLE_4,
        {0xf3f0d3b7, 0xf075, 0x4ffb, {0x8f, 0xb1, 0x18, 0xae, 0x38, 0xe5, 0x3c, 0x0d}},
        {0x897b6960, 0x9f58, 0x46b0, {0xa7, 0x5e, 0xc5, 0x3e, 0xf4, 0x43, 0x9d, 0x0f}}};
    static const GUID kCentred[] = {PARAM_TYPE_PAN, PARAM_TYPE_OFFSETABLE_3, PARAM_TYPE_OFFSETABLE_1};
    const auto in = [&](const auto& list) {
        return std::any_of(std::begin(list), std::end(list), [&](const GUID& g) { return IsEqualGUID(g, type) != 0; });
    };
    const CFenwirthApp* app = GetFenwirthApp();
    d.faderScaled = in(kFaderScaled) && app && app->Options().gainShapeScaling ? TRUE : FALSE;
    const BOOL midiPan = IsEqualGUID(type, PARAM_TYPE_CONTROLLER) && (number & 0xFFFFFF) == 10 &&
                         (!app || app->Options().midiPanEnvelopeLeftOnTop);
    d.inverted = in(kCentred) || midiPan ? TRUE : FALSE;
    return d;
}

CEnvelopeAxis::CEnvelopeAxis(IEnvelopeRows& rows, CStream* stream) : m_rows(rows) {
    m_conv = stream ? stream->GetAbsoluteStart().PeekConverter() : nullptr;
    m_rate = m_conv ? m_conv->GetSampleRate() : 0;
}

LONGLONG CEnvelopeAxis::ShapeTimeToSamples(LONGLONG t) {
    if (!m_conv || m_rate < 1) return t;
    // 64-bit: a long project's late nodes must not fold onto the 32-bit limit.
    const double s = std::round(m_conv->ToSeconds(t, 0) * m_rate);
    return std::isfinite(s) ? LONGLONG(std::clamp(s, -9.0e18, 9.0e18)) : 0;
}

BOOL BuildEnvelopeCache(CStream* stream, IShapeAxis& axis, CShapeCache* cache) {
    if (!stream || stream->GetEventCount() < 1) return FALSE;
    std::vector<EnvelopeSegment> segments;
    if (!ReadEnvelopeSegments(stream, &segments)) return FALSE;
    cache->SetDisplay(EnvelopeDisplayOf(stream));
    cache->Build(segments, axis, ParameterDefault(stream));
    return TRUE;
}

void DrawEnvelopeLines(HDC dc, IEnvelopeRows& rows, CStream* envelope, const RECT& band, const RECT& box, LONG right,
                       COLORREF colour, BOOL nodes, const std::set<size_t>* selected) {
    if (!envelope || band.bottom - band.top < 2 || band.right <= band.left) return;
    CEnvelopeAxis axis(rows, envelope);
    CShapeCache cache(EnvelopeCacheSettings());
    if (!BuildEnvelopeCache(envelope, axis, &cache)) return;
    const int saved = SaveDC(dc);
    const LONG left = std::max(band.left, box.left), clipRight = std::min(band.right, box.right);
    IntersectClipRect(dc, left, band.top, clipRight, band.bottom);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    SelectObject(dc, pen);
    // From the last node before the left edge to the first past the right one.
    const std::vector<CShapeCacheItem>& all = cache.Nodes();
    size_t k = cache.FindNodeBefore(axis.ShapeTimeToSamples(axis.ShapeXToTime(left)));
    if (k == CShapeCache::npos) k = 0;
    const LONGLONG rightTime = axis.ShapeXToTime(right);
    std::vector<POINT> points;
    for (; k < all.size(); ++k) {
        if (all[k].samples == kShapeEndSamples) break;
        cache.SpanPoints(k, axis, band, left, std::max(right, left), &points);
        if (points.size() >= 2) Polyline(dc, points.data(), int(points.size()));
        if (all[k].time >= rightTime) break;
    }
    std::vector<EnvelopeSegment> segments;
    if (nodes && ReadEnvelopeSegments(envelope, &segments)) {
        HBRUSH brush = CreateSolidBrush(colour);
        const std::vector<EnvelopeNode> handles = EnvelopeNodes(segments);
        for (size_t h = 0; h < handles.size(); ++h) {
            const EnvelopeNode& n = handles[h];
            const LONG x = rows.EnvelopeTimeToX(n.time), y = cache.ValueToY(band, n.value);
            if (x < box.left - 2 || x > box.right + 2) continue;
            // A selected node is a square of 5, the others of 3.
            const LONG r = selected && selected->count(h) ? 2 : 1;
            const RECT handle{x - r, y - r, x + r + 1, y + r + 1};
            FillRect(dc, &handle, brush);
        }
        DeleteObject(brush);
    }
    RestoreDC(dc, saved);
    DeleteObject(pen);
}

// ---- The clip pane's rows ----

BOOL CClipsEnvelopeRows::EnvelopeRowAt(LONG y, LONG* row) {
    LONG lane = 0;
    return m_view.YToRow(y, row, &lane, nullptr) == S_OK ? TRUE : FALSE;
}
CTrack* CClipsEnvelopeRows::EnvelopeRowTrack(LONG row) { return m_view.GetRowTrack(row); }
BOOL CClipsEnvelopeRows::IsRowEnvelope(LONG, CStream* s) {
    return s && s->GetStreamKind() == 2 && !CTrack::IsClipContainerEnvelope(s) &&
                   m_view.GetEnvelopeManager().IsShown(s) && !s->TestClipFlags(kClipFlagExempt)
               ? TRUE
               : FALSE;
}
BOOL CClipsEnvelopeRows::EnvelopeBand(LONG row, RECT* out) {
    if (row < 0) return FALSE;
    m_view.GetRowRect(out, row, -1);
    // Two pixels in from the row's edges.
    out->top += 2;
    out->bottom -= 2;
    return out->bottom - out->top >= 2 ? TRUE : FALSE;
}
LONG CClipsEnvelopeRows::EnvelopeTimeToX(LONGLONG t) { return m_view.AbsTimeToX(t); }
LONGLONG CClipsEnvelopeRows::EnvelopeXToTime(LONG x) { return m_view.XToAbsTime(x); }
void CClipsEnvelopeRows::InvalidateEnvelopeRow(LONG row) {
    if (row >= 0) m_view.InvalidateRow(row);
}
BOOL CClipsEnvelopeRows::IsEnvelopeRecording() { return m_view.IsTransportRecording(); }
CFenwirthDoc* CClipsEnvelopeRows::EnvelopeDocument() { return m_view.GetProjectDocument(); }
CWnd* CClipsEnvelopeRows::EnvelopeWindow() { return &m_view; }
BOOL CClipsEnvelopeRows::ClipEnvelopeBand(LONG row, CStream* clip, RECT* out) {
    if (row < 0 || !clip || clip->TestClipFlags(kClipFlagExempt)) return FALSE;
    RECT rc;
    if (!m_view.GetClipRect(row, clip, &rc)) return FALSE;
    RECT client;
    m_view.GetClientRect(&client);
    // As the clip is painted: one pixel in from its outline at top and bottom.
    *out = RECT{std::max<LONG>(rc.left, 0), rc.top + 1, std::min<LONG>(rc.right, client.right), rc.bottom - 1};
    return out->bottom - out->top >= 2 && out->right > out->left ? TRUE : FALSE;
}

// ---- The tool ----

CEnvelopeTool::CEnvelopeTool(CClipsView* host, CEnvelopeManager& manager)
    : CMouseTool(kEnvelope, LoadCursorW(nullptr, IDC_ARROW), host), m_rows(host->EnvelopeRows()), m_manager(manager) {
    m_nodeCursor = LoadCursorW(nullptr, IDC_SIZEALL);
}

CEnvelopeTool::CEnvelopeTool(IEnvelopeRows& rows, CEnvelopeManager& manager)
    : CMouseTool(kEnvelope, LoadCursorW(nullptr, IDC_ARROW), nullptr), m_rows(rows), m_manager(manager) {
    m_nodeCursor = LoadCursorW(nullptr, IDC_SIZEALL);
}

CEnvelopeTool::~CEnvelopeTool() { delete m_open; }

CEnvelopeTool::Hit CEnvelopeTool::HitTest(LONG x, LONG y) {
    Hit hit;
    LONG row = -1;
    if (!m_rows.EnvelopeRowAt(y, &row)) return hit;
    CTrack* track = m_rows.EnvelopeRowTrack(row);
    RECT band;
    if (!track || !m_rows.EnvelopeBand(row, &band)) return hit;
    const LONG border = EnvelopeCacheSettings().Tolerance();
    auto near = [border](LONG px, LONG py, POINT a, POINT b) {
        // Distance of the point from the line a-b, within the border.
        const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
        double u = len2 > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len2 : 0.0;
        u = std::clamp(u, 0.0, 1.0);
        const double cx = a.x + u * dx - px, cy = a.y + u * dy - py;
        return cx * cx + cy * cy <= double(border * border);
    };
    // One envelope tried in its band; TRUE when the point is on it.
    const auto tryEnvelope = [&](CStream* s, const RECT& band, CStream* clip) {
        std::vector<EnvelopeSegment> segments;
        if (!ReadEnvelopeSegments(s, &segments) || segments.empty()) return false;
        const std::vector<EnvelopeNode> nodes = EnvelopeNodes(segments);
        CEnvelopeAxis axis(m_rows, s);
        CShapeCache cache(EnvelopeCacheSettings());
        cache.SetDisplay(EnvelopeDisplayOf(s));
        cache.Build(segments, axis, 0.5);
        const auto take = [&](int kind, const EnvelopeNode& n, BOOL right) {
            hit.kind = kind;
            hit.stream = s;
            hit.row = row;
            hit.node = n;
            hit.right = right;
            hit.clip = clip;
            return true;
        };
        std::vector<POINT> at;
        for (const EnvelopeNode& n : nodes) {
            const POINT p{m_rows.EnvelopeTimeToX(n.time), cache.ValueToY(band, n.value)};
            if (std::abs(p.x - x) <= border && std::abs(p.y - y) <= border) return take(1, n, FALSE);
            at.push_back(p);
        }
        // A curve is taken where it is drawn, widened by its steepness.
        size_t first = 0, second = 0;
        if (cache.HitTest(x, y, axis, band, &first, &second) == 2 && cache.SpanIsSegment(first)) {
            const LONG segment = cache.Nodes()[first].eventIndex;
            for (const EnvelopeNode& n : nodes)
                if (n.segment == segment && !n.isEnd) return take(2, n, TRUE);
        }
        // The line from each node to the next, as it is drawn; after the last the value holds.
        for (size_t k = 0; k < nodes.size(); ++k) {
            const bool last = k + 1 == nodes.size();
            const POINT p = at[k], q = last ? POINT{std::max(p.x, x), p.y} : at[k + 1], corner{q.x, p.y};
            const bool on = SpanIsLine(segments, nodes[k]) ? near(x, y, p, q)
                                                           : near(x, y, p, corner) || near(x, y, corner, q);
            if (on) return take(2, nodes[k], last ? FALSE : TRUE);
        }
        return false;
    };
    // The track's own envelopes are drawn over the clips, the last on top.
    for (LONG i = track->GetClipCount() - 1; i >= 0; --i)
        if (CStream* s = track->GetClipAt(i); m_rows.IsRowEnvelope(row, s) && tryEnvelope(s, band, nullptr)) return hit;
    // A clip's own envelopes are taken inside the clip only, the last clip drawn on top.
    for (LONG i = track->GetClipCount() - 1; i >= 0; --i) {
        CStream* clip = track->GetClipAt(i);
        RECT inside;
        if (!clip || clip->GetStreamKind() == 2 || !m_rows.ClipEnvelopeBand(row, clip, &inside)) continue;
        if (x < inside.left || x >= inside.right || y < inside.top - 1 || y > inside.bottom) continue;
        const std::vector<CStream*>& own = clip->GetClipEnvelopeStreams();
        // An envelope an undo parked elsewhere is still listed by the clip: only those on the
        // clip's own track are there to edit. The time mute is the mute tool's.
        const auto isMute = [](CStream* e) {
            GUID type{};
            DWORD number = 0;
            return EnvelopeParameterType(e, &type, &number) && IsEqualGUID(type, PARAM_TYPE_MUTE);
        };
        for (auto e = own.rbegin(); e != own.rend(); ++e)
            if (*e && *e != clip && (*e)->GetStreamKind() == 2 && (*e)->GetTrack() == track && !isMute(*e) &&
                m_manager.IsShown(*e) && tryEnvelope(*e, inside, clip))
                return hit;
    }
    return hit;
}

BOOL CEnvelopeTool::BandOf(const Hit& hit, RECT* out) {
    return hit.clip ? m_rows.ClipEnvelopeBand(hit.row, hit.clip, out) : m_rows.EnvelopeBand(hit.row, out);
}

BOOL CEnvelopeTool::TimeLimits(const Hit& hit, LONGLONG* from, LONGLONG* to) {
    if (!hit.clip) return FALSE;
    GetStreamWindow(hit.clip, from, to);
    return *to >= *from ? TRUE : FALSE;
}

BOOL CEnvelopeTool::Write(CStream* stream, const std::vector<EnvelopeSegment>& segments) {
    ITimeConvert* conv = stream->GetAbsoluteStart().PeekConverter();
    BOOL ok = TRUE;
    {
        CSeqContLock lock(stream);
        if (stream->RemoveAllEvents() < 0) return FALSE;
        // Placed as given, not joined to their neighbours: the nodes are where the user put them.
        CStreamEditHold hold(stream);
        // The window grows to the nodes once, not once a node (a drag rewrites them all each step).
        stream->HoldWindowFit();
        for (size_t i = 0; i < segments.size() && ok; ++i) {
            CEvent e = MakeSegmentEvent(conv, segments[i]);
            ok = e.GetShapeEvent() && stream->PlaceEvent(LONG(i), &e) ? TRUE : FALSE;
        }
        stream->ReleaseWindowFit();
        stream->CommitEdit();
    }
    stream->ResendEnvelope(FALSE);
    return ok;
}

void CEnvelopeTool::Revert() {
    if (m_open) {
        m_open->Undo();
        delete m_open;
        m_open = nullptr;
    }
    // The window as it was at the press.
    if (m_window && m_window->Finish()) m_window->Undo();
    m_window.reset();
}

BOOL CEnvelopeTool::OnKeyDown(CClipsView* view, UINT key, UINT, UINT) {
    return view ? CancelOnEscape(view, key, IsPressed()) : FALSE;
}

BOOL CEnvelopeTool::OnLButtonDblClk(CClipsView* view, UINT flags, LONG x, LONG y) {
    return view ? DoubleClick(flags, x, y) : FALSE;
}
BOOL CEnvelopeTool::OnLButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) {
    return view ? Press(flags, x, y) : FALSE;
}
BOOL CEnvelopeTool::OnMouseMove(CClipsView* view, UINT flags, LONG x, LONG y) {
    return view ? Move(flags, x, y) : FALSE;
}
BOOL CEnvelopeTool::OnLButtonUp(CClipsView*, UINT flags, LONG x, LONG y) {
    // A side button held at the release means no edit: the drag is put back, and nothing else
    // (no clip least of all) is touched.
    if (IsPressed() && (flags & (MK_XBUTTON1 | MK_XBUTTON2))) {
        Cancel();
        return TRUE;
    }
    // The release point is the drag's last: a move the queue folded into it still counts.
    if (IsPressed()) Move(flags, x, y);
    return Release();
}
BOOL CEnvelopeTool::SetToolCursor(CClipsView* view) { return view ? ShowCursor() : FALSE; }
void CEnvelopeTool::OnCancelMode(CClipsView*) { Cancel(); }
BOOL CEnvelopeTool::OnRButtonDown(CClipsView* view, UINT flags, LONG x, LONG y) {
    return view ? RightPress(flags, x, y) : FALSE;
}
BOOL CEnvelopeTool::OnRButtonUp(CClipsView* view, UINT, LONG, LONG) { return view ? TakeRightRelease() : FALSE; }

BOOL CEnvelopeTool::RightPress(UINT flags, LONG x, LONG y) {
    m_menuAtRightPress = FALSE;
    CWnd* window = m_rows.EnvelopeWindow();
    if (!window || !IsActive() || (flags & MK_LBUTTON) || IsPressed() || m_rows.IsEnvelopeRecording()) return FALSE;
    POINT screen{x, y};
    window->ClientToScreen(&screen);
    m_menuAtRightPress = EnvelopeMenu(screen.x, screen.y);
    return m_menuAtRightPress;
}

BOOL CEnvelopeTool::TakeRightRelease() {
    const BOOL taken = m_menuAtRightPress;
    m_menuAtRightPress = FALSE;
    return taken;
}

BOOL CEnvelopeTool::DoubleClick(UINT flags, LONG x, LONG y) {
    if (m_rows.IsEnvelopeRecording()) return FALSE;
    const Hit hit = HitTest(x, y);
    // A quick second press on a node is a press all the same: it may start a drag; in draw mode
    // any press draws.
    const BOOL alt = ::GetKeyState(VK_MENU) < 0 ? TRUE : FALSE;
    if (hit.kind == 1 || (hit.kind != 0 && (m_selectMode ? TRUE : FALSE) == alt)) return Press(flags, x, y);
    if (hit.kind != 2) return FALSE;
    InsertAt(hit, x, y);
    return TRUE;
}

BOOL CEnvelopeTool::InsertAt(const Hit& hit, LONG x, LONG y) {
    std::vector<EnvelopeSegment> segments;
    RECT band;
    if (!ReadEnvelopeSegments(hit.stream, &segments) || !BandOf(hit, &band)) return FALSE;
    const double value = EnvelopeDisplayOf(hit.stream).FromDisplay(CShapeCache::YToDisplay(band, y));
    LONGLONG t = m_rows.EnvelopeXToTime(x);
    if (LONGLONG from = 0, to = 0; TimeLimits(hit, &from, &to)) t = std::clamp(t, from, to);
    if (!InsertEnvelopeNode(&segments, t, value)) return FALSE;
    return Commit(hit, segments, kInsertNodeName);
}

BOOL CEnvelopeTool::Commit(const Hit& hit, const std::vector<EnvelopeSegment>& segments, UINT name) {
    auto group = std::unique_ptr<CUndoComposite>(new (std::nothrow) CUndoComposite(name));
    auto window = std::unique_ptr<CEnvelopeWindowAction>(new (std::nothrow) CEnvelopeWindowAction(hit.stream));
    CUndoShapeEdit* before = group && window ? CUndoShapeEdit::Create(hit.stream) : nullptr;
    if (!before) return FALSE;
    std::unique_ptr<CUndoAction> edit(before);
    if (!Write(hit.stream, segments)) {
        before->Undo();
        return FALSE;
    }
    if (window->Finish() && !group->Add(std::move(window))) {
        before->Undo();
        return FALSE;
    }
    // Undone before the window goes back, redone after it is set.
    if (!group->Add(std::move(edit))) {
        group->Revert();
        return FALSE;
    }
    // The nodes' places change with such an edit: none stays selected.
    m_manager.SelectNodes(hit.stream, {});
    // The parameter takes the envelope's value at the now time, as an undo or redo gives it.
    const BOOL filed = ClipsToolCommit(m_rows.EnvelopeDocument(), std::move(group));
    if (filed) hit.stream->ApplyEnvelopeAtNow();
    m_rows.InvalidateEnvelopeRow(hit.row);
    return filed;
}

BOOL CEnvelopeTool::Press(UINT flags, LONG x, LONG y) {
    CWnd* window = m_rows.EnvelopeWindow();
    if (!window || m_rows.IsEnvelopeRecording()) return FALSE;
    const Hit hit = HitTest(x, y);
    // A press on a line is the envelope's too: it moves neither the now time nor a clip.
    if (hit.kind == 0 || !ReadEnvelopeSegments(hit.stream, &m_pressSegments)) return FALSE;
    // Alt held inverts the mode for this one gesture.
    const BOOL alt = ::GetKeyState(VK_MENU) < 0 ? TRUE : FALSE;
    if ((m_selectMode ? TRUE : FALSE) == alt) return BeginDrawing(hit, flags, x, y);
    m_press = hit;
    m_moving = FALSE;
    BeginPress(x, y, flags);
    m_pressTime = m_rows.EnvelopeXToTime(x);
    // A node pressed joins the selection (alone, unless Shift or Ctrl keeps the others); a line
    // pressed selects the nodes at its ends, and its drag moves values only.
    const BOOL keep = (flags & (MK_SHIFT | MK_CONTROL)) ? TRUE : FALSE;
    m_pressPlace = NodePlace(m_pressSegments, hit.node);
    m_valuesOnly = hit.kind == 2 ? TRUE : FALSE;
    std::set<size_t> pressed{m_pressPlace};
    if (hit.kind == 2 && hit.right) pressed.insert(m_pressPlace + 1);
    const std::set<size_t>* before = m_manager.SelectedNodes(hit.stream);
    m_wasSelected = before && before->count(m_pressPlace) ? TRUE : FALSE;
    const BOOL all = before && std::includes(before->begin(), before->end(), pressed.begin(), pressed.end());
    if (!all) {
        std::set<size_t> chosen = keep && before ? *before : std::set<size_t>();
        if (!keep) m_manager.ClearNodeSelection();
        chosen.insert(pressed.begin(), pressed.end());
        m_manager.SelectNodes(hit.stream, std::move(chosen));
    }
    window->SetCapture();
    if (hit.kind == 1) ::SetCursor(m_nodeCursor);
    m_rows.InvalidateEnvelopeRow(hit.row);
    return TRUE;
}

BOOL CEnvelopeTool::Move(UINT flags, LONG x, LONG y) {
    if (!IsPressed()) {
        CMouseTool::OnMouseMove(nullptr, flags, x, y);
        return FALSE;
    }
    if (x == m_lastX && y == m_lastY) return TRUE;
    m_lastX = x;
    m_lastY = y;
    if (m_press.kind == 0) return TRUE;
    if (m_drawing) {
        DrawStep(flags, x, y);
        return TRUE;
    }
    if (!m_moving && std::abs(x - m_pressX) < kDragStart && std::abs(y - m_pressY) < kDragStart) return TRUE;
    RECT band;
    if (!BandOf(m_press, &band)) return TRUE;
    if (!m_open) {
        m_window.reset(new (std::nothrow) CEnvelopeWindowAction(m_press.stream));
        m_open = m_window ? CUndoShapeEdit::Create(m_press.stream) : nullptr;
        if (!m_open) return TRUE;
    }
    m_moving = TRUE;
    // The pressed node (a line's left one) follows the pointer's travel pixel for pixel, the other
    // selected nodes go with it; Shift keeps their times, a line's drag too.
    const ShapeDisplay display = EnvelopeDisplayOf(m_press.stream);
    const LONG nodeY = CShapeCache::DisplayToY(band, display.ToDisplay(m_press.node.value));
    const double dv = display.FromDisplay(CShapeCache::YToDisplay(band, nodeY + (y - m_pressY))) - m_press.node.value;
    LONGLONG dt = m_shift || m_valuesOnly ? 0 : m_rows.EnvelopeXToTime(x) - m_pressTime;
    const std::set<size_t>* selected = m_manager.SelectedNodes(m_press.stream);
    const std::set<size_t> moving = selected ? *selected : std::set<size_t>{m_pressPlace};
    // A clip's own envelope stays inside the clip: the moving nodes stop at its edges.
    if (LONGLONG from = 0, to = 0; dt != 0 && TimeLimits(m_press, &from, &to)) {
        const std::vector<EnvelopeNode> nodes = EnvelopeNodes(m_pressSegments);
        LONGLONG earliest = to, latest = from;
        for (size_t k : moving)
            if (k < nodes.size()) {
                earliest = std::min(earliest, nodes[k].time);
                latest = std::max(latest, nodes[k].time);
            }
        if (earliest <= latest) dt = std::clamp(dt, std::min<LONGLONG>(0, from - earliest), std::max<LONGLONG>(0, to - latest));
    }
    std::vector<EnvelopeSegment> segments = m_pressSegments;
    // With Ctrl a node's drag stretches the selection's times about the press, values kept.
    if (m_ctrl && !m_valuesOnly) StretchEnvelopeNodes(&segments, moving, m_pressTime, dt);
    else MoveEnvelopeNodes(&segments, moving, dt, dv);
    Write(m_press.stream, segments);
    m_rows.InvalidateEnvelopeRow(m_press.row);
    return TRUE;
}

BOOL CEnvelopeTool::Release() {
    if (!IsPressed()) return FALSE;
    const LONG row = m_press.row;
    // Ctrl and a click without travel on a node that was selected: it leaves the selection.
    if (!m_moving && m_press.kind == 1 && m_ctrl && m_wasSelected)
        if (const std::set<size_t>* selected = m_manager.SelectedNodes(m_press.stream)) {
            std::set<size_t> rest = *selected;
            rest.erase(m_pressPlace);
            m_manager.SelectNodes(m_press.stream, std::move(rest));
        }
    if (m_open) {
        auto group = std::unique_ptr<CUndoComposite>(
            new (std::nothrow) CUndoComposite(m_drawing ? kAddSegmentName : kMoveNodesName));
        if (!group || (m_window->Finish() && !group->Add(std::unique_ptr<CUndoAction>(m_window.release())))) {
            Revert();
        } else if (group->Add(std::unique_ptr<CUndoAction>(m_open))) {
            m_open = nullptr;
            if (ClipsToolCommit(m_rows.EnvelopeDocument(), std::move(group))) m_press.stream->ApplyEnvelopeAtNow();
        } else {
            // The group took the edit back with the window.
            m_open = nullptr;
            group->Revert();
        }
        m_window.reset();
    }
    m_moving = FALSE;
    m_drawing = FALSE;
    m_drawn.clear();
    m_press = Hit();
    // The press ends before the mouse goes: letting it go cancels again, and finds the tool idle.
    EndPress();
    CWnd* window = m_rows.EnvelopeWindow();
    if (window && ::GetCapture() == window->GetSafeHwnd()) ReleaseCapture();
    m_rows.InvalidateEnvelopeRow(row);
    return TRUE;
}

BOOL CEnvelopeTool::ShowCursor() {
    if (IsPressed()) {
        ::SetCursor(m_nodeCursor);
        return TRUE;
    }
    CWnd* window = m_rows.EnvelopeWindow();
    if (!window) return FALSE;
    POINT p{0, 0};
    ::GetCursorPos(&p);
    window->ScreenToClient(&p);
    if (HitTest(p.x, p.y).kind != 1) return FALSE;
    ::SetCursor(m_nodeCursor);
    return TRUE;
}

void CEnvelopeTool::Cancel() {
    const LONG row = m_press.row;
    const BOOL pressed = IsPressed();
    // A drawing cancelled is put back whole, like a drag: nothing of it stays, and the capture
    // is let go below.
    Revert();
    m_moving = FALSE;
    m_drawing = FALSE;
    m_drawn.clear();
    m_press = Hit();
    if (!pressed) return;
    EndPress();
    CWnd* window = m_rows.EnvelopeWindow();
    if (window && ::GetCapture() == window->GetSafeHwnd()) ReleaseCapture();
    m_rows.InvalidateEnvelopeRow(row);
}

BOOL CEnvelopeTool::BeginDrawing(const Hit& hit, UINT flags, LONG x, LONG y) {
    CWnd* window = m_rows.EnvelopeWindow();
    RECT band;
    if (!window || m_drawShape < kDrawFreehand || m_drawShape > kDrawRandom || !BandOf(hit, &band))
        return FALSE;
    m_window.reset(new (std::nothrow) CEnvelopeWindowAction(hit.stream));
    m_open = m_window ? CUndoShapeEdit::Create(hit.stream) : nullptr;
    if (!m_open) {
        m_window.reset();
        return FALSE;
    }
    m_press = hit;
    m_moving = FALSE;
    m_drawing = TRUE;
    m_drawn.clear();
    BeginPress(x, y, flags);
    m_drawCursor = std::max<LONGLONG>(0, m_rows.EnvelopeXToTime(x));
    if (LONGLONG from = 0, to = 0; TimeLimits(hit, &from, &to)) m_drawCursor = std::clamp(m_drawCursor, from, to);
    m_drawBase = EnvelopeDisplayOf(hit.stream).FromDisplay(CShapeCache::YToDisplay(band, y));
    m_amplitudeSet = FALSE;
    m_drawAmplitude = 0.0;
    window->SetCapture();
    if (m_drawShape == kDrawFreehand) {
        m_drawn[m_drawCursor] = std::clamp(m_drawBase, 0.0, 1.0);
        std::vector<EnvelopeSegment> segments = m_pressSegments;
        WriteEnvelopePoints(&segments, m_drawn);
        Write(hit.stream, segments);
    }
    m_rows.InvalidateEnvelopeRow(hit.row);
    return TRUE;
}

void CEnvelopeTool::DrawStep(UINT flags, LONG x, LONG y) {
    RECT band;
    if (!BandOf(m_press, &band)) return;
    LONGLONG t = std::max<LONGLONG>(0, m_rows.EnvelopeXToTime(x));
    if (LONGLONG from = 0, to = 0; TimeLimits(m_press, &from, &to)) t = std::clamp(t, from, to);
    const double v = EnvelopeDisplayOf(m_press.stream).FromDisplay(CShapeCache::YToDisplay(band, y));
    if (m_drawShape == kDrawFreehand) {
        m_drawn[t] = std::clamp(v, 0.0, 1.0);
    } else {
        // Shift keeps the height the pattern had; without it the pointer sets it afresh.
        if (!m_amplitudeSet || !(flags & MK_SHIFT)) {
            m_drawAmplitude = v - m_drawBase;
            m_amplitudeSet = TRUE;
        }
        const LONGLONG snap = m_host ? m_host->SnapToolStep() : 0;
        const BOOL alt = ::GetKeyState(VK_MENU) < 0 ? TRUE : FALSE;
        const LONGLONG period = EnvelopePatternPeriod(snap, alt, (flags & MK_CONTROL) ? TRUE : FALSE);
        EnvelopePatternPoints(m_drawShape, period, m_drawCursor, t, m_drawAmplitude, m_drawBase, nullptr, &m_drawn);
    }
    m_drawCursor = t;
    std::vector<EnvelopeSegment> segments = m_pressSegments;
    WriteEnvelopePoints(&segments, m_drawn);
    Write(m_press.stream, segments);
    m_rows.InvalidateEnvelopeRow(m_press.row);
}

// ---- The pane's side ----

void CClipsView::ApplyEnvelopeToolState(BOOL selectMode, int drawShape) {
    if (auto* tool = dynamic_cast<CEnvelopeTool*>(GetTool(CMouseTool::kEnvelope))) {
        tool->SetSelectMode(selectMode);
        tool->SetDrawShape(drawShape);
    }
}

IEnvelopeRows& CClipsView::EnvelopeRows() {
    if (!m_envelopeRows) m_envelopeRows.reset(new CClipsEnvelopeRows(*this));
    return *m_envelopeRows;
}

CEnvelopeManager& CClipsView::GetEnvelopeManager() {
    if (!m_envelopes) m_envelopes.reset(new CEnvelopeManager());
    return *m_envelopes;
}

BOOL CClipsView::RunEnvelopeItem(UINT id) {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrack* track = doc && m_menuTrack >= 0 ? doc->GetTrack(m_menuTrack) : nullptr;
    if (!track) return FALSE;
    CEnvelopeManager& manager = GetEnvelopeManager();
    if (manager.LookupPlugInCommand(id, nullptr)) {
        // The picker's answer may have been carried out in part: the row is drawn again anyway.
        manager.EditPlugInEnvelopes(doc, track, id, this);
        EnvelopeItemDone(m_menuTrack);
        return TRUE;
    }
    if (!manager.RunParameterCommand(doc, track, id)) return FALSE;
    EnvelopeItemDone(m_menuTrack);
    return TRUE;
}

BOOL CClipsView::RunAddMidiEnvelope() {
    CFenwirthDoc* doc = GetProjectDocument();
    CTrack* track = doc && m_menuTrack >= 0 ? doc->GetTrack(m_menuTrack) : nullptr;
    if (!track || !CEnvelopeManager::AddMidiEnvelope(doc, track, this)) return FALSE;
    EnvelopeItemDone(m_menuTrack);
    return TRUE;
}

void CClipsView::EnvelopeItemDone(LONG trackId) {
    CFenwirthDoc* doc = GetProjectDocument();
    if (!doc) return;
    // Envelope items leave no clip selected.
    if (CTrkEvtSelection* sel = doc->GetSelection()) {
        RepaintSelectedTracks();
        sel->Clear();
        doc->NotifySelectionChanged(this);
    }
    const LONG row = TrackIdToRowIndex(trackId);
    if (row >= 0) InvalidateRow(row);
}

size_t CEnvelopeTool::NodePlace(const std::vector<EnvelopeSegment>& segments, const EnvelopeNode& node) {
    const std::vector<EnvelopeNode> nodes = EnvelopeNodes(segments);
    for (size_t k = 0; k < nodes.size(); ++k)
        if (nodes[k].segment == node.segment && nodes[k].isEnd == node.isEnd) return k;
    return std::string::npos;
}

BOOL CEnvelopeTool::EditNode(const Hit& hit, std::vector<EnvelopeSegment> segments) {
    CFenwirthDoc* doc = m_rows.EnvelopeDocument();
    CSeq* project = doc ? doc->GetSeq() : nullptr;
    ITimeConvert* conv = hit.stream->GetAbsoluteStart().PeekConverter();
    if (!project || !conv) return FALSE;
    GUID parameter{};
    DWORD number = 0;
    const int kind = EnvelopeParameterType(hit.stream, &parameter, &number) ? EnvelopeValueKindOf(parameter, number)
                                                                            : int(kEnvelopePercent);
    // The node moves between its neighbours: after the one before, up to the one after.
    const std::vector<EnvelopeNode> nodes = EnvelopeNodes(segments);
    const size_t at = NodePlace(segments, hit.node);
    if (at >= nodes.size()) return FALSE;
    // A clip's own envelope keeps inside the clip, and its first node at the clip's start.
    LONGLONG from = 0, to = 0;
    const BOOL inClip = TimeLimits(hit, &from, &to);
    const CXTime time(conv, hit.node.time);
    // Before the first node the envelope holds from time 0 or the clip's start, where no event is.
    const LONGLONG previous = at > 0 ? nodes[at - 1].time : from;
    const LONG rate = conv->GetSampleRate();
    const LONGLONG oneSample = rate > 0 ? conv->ToUTicks(1.0 / rate, conv->ToSeconds(previous, 0)) : 1;
    const CXTime lower(conv, EarliestEditedNodeTime(previous, at > 0, hit.stream->UsesSecondsTimeBase() != FALSE, oneSample));
    const BOOL bounded = at + 1 < nodes.size() || inClip;
    const CXTime upper(conv, at + 1 < nodes.size() ? nodes[at + 1].time : to);
    CEditNodeDlg dialog(project, time, hit.node.value, &lower, bounded ? &upper : nullptr, kind,
                        m_rows.EnvelopeWindow());
    if (inClip && at == 0) dialog.SetTimeEditable(FALSE);
    if (dialog.DoModal() != IDOK) return FALSE;
    CXTime chosen = dialog.GetTime();
    chosen.SetConverter(conv);
    const double value = dialog.GetValue();
    if (!std::isfinite(value)) return FALSE;
    LONGLONG t = std::max<LONGLONG>(0, chosen.GetFixedTicks());
    if (inClip) t = at == 0 ? hit.node.time : std::clamp(t, from, to);
    MoveEnvelopeNode(&segments, hit.node, t, value);
    return Commit(hit, segments, kMoveNodesName);
}

BOOL CEnvelopeTool::EnvelopeMenu(LONG screenX, LONG screenY) {
    CWnd* view = m_rows.EnvelopeWindow();
    if (!view || IsPressed()) return FALSE;
    POINT p{screenX, screenY};
    view->ScreenToClient(&p);
    const Hit hit = HitTest(p.x, p.y);
    std::vector<EnvelopeSegment> segments;
    // The held line after the last node has the segment menu too, without kinds to choose.
    const BOOL onNode = hit.kind == 1, onSegment = hit.kind == 2;
    if ((!onNode && !onSegment) || !ReadEnvelopeSegments(hit.stream, &segments)) return FALSE;
    HMENU menu = ::LoadMenuW(AfxGetResourceHandle(), MAKEINTRESOURCEW(onNode ? kNodeMenu : kSegmentMenu));
    HMENU popup = menu ? ::GetSubMenu(menu, 0) : nullptr;
    if (!popup) {
        if (menu) ::DestroyMenu(menu);
        return FALSE;
    }
    const UINT kinds[][2] = {{MP_CURVE_JUMP, kCmdJump}, {MP_CURVE_LINEAR, kCmdLinear},
                             {MP_CURVE_SQUARE, kCmdSlowCurve}, {MP_CURVE_INVSQUARE, kCmdFastCurve}};
    const EnvelopeSegment& s = segments[size_t(hit.node.segment)];
    const std::vector<EnvelopeNode> nodes = EnvelopeNodes(segments);
    const BOOL hasNext = nodes.back().segment != hit.node.segment || nodes.back().isEnd != hit.node.isEnd ? TRUE : FALSE;
    if (onSegment) {
        // The kind of the line, or the jump where the value holds.
        const LONG shown = SpanIsLine(segments, hit.node) ? s.curve : LONG(MP_CURVE_JUMP);
        for (const auto& k : kinds)
            if (LONG(k[0]) == shown) ::CheckMenuItem(popup, k[1], MF_BYCOMMAND | MF_CHECKED);
    } else if (!hit.node.isEnd) {
        // The kind of the segment the node starts is checked.
        for (const auto& k : kinds)
            if (LONG(k[0]) == s.curve) ::CheckMenuItem(popup, k[1], MF_BYCOMMAND | MF_CHECKED);
    }
    const auto disable = [&](UINT id) { ::EnableMenuItem(popup, id, MF_BYCOMMAND | MF_GRAYED | MF_DISABLED); };
    // A node with none after it has no span whose kind could change.
    if (!hasNext)
        for (const auto& k : kinds) disable(k[1]);
    CFenwirthDoc* doc = m_rows.EnvelopeDocument();
    CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr;
    if (!sel || !sel->HasSelectedEvents()) disable(kCmdAddNodePairs);
    // A clip's own envelope always starts at the clip's start.
    if (hit.clip && onNode && hit.node.segment == 0 && !hit.node.isEnd) disable(kCmdDeleteNode);
    if (m_rows.IsEnvelopeRecording())
        for (UINT id : {kCmdJump, kCmdLinear, kCmdSlowCurve, kCmdFastCurve, kCmdDeleteNode, kCmdAddNode,
                        kCmdAddNodePairs, kCmdDeleteEnvelope, kCmdClearEnvelope, kCmdResetNode, kCmdNodeProperties})
            disable(id);
    // The other parameters the envelope could drive, as a submenu in the reassign item's place.
    HMENU reassign = ::CreatePopupMenu();
    if (reassign && m_manager.BuildReassignMenu(hit.stream, reassign)) {
        WCHAR text[128] = {};
        ::GetMenuStringW(popup, kCmdReassign, text, 128, MF_BYCOMMAND);
        if (::ModifyMenuW(popup, kCmdReassign, MF_BYCOMMAND | MF_POPUP, UINT_PTR(reassign), text)) reassign = nullptr;
    } else {
        disable(kCmdReassign);
    }
    if (reassign) ::DestroyMenu(reassign);
    // Notifying, so that the highlighted item's prompt reaches the status bar.
    const UINT chosen =
        UINT(::TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, screenX, screenY, 0, view->GetSafeHwnd(), nullptr));
    ::DestroyMenu(menu);
    if (chosen >= CEnvelopeManager::kFirstReassignItem && chosen <= CEnvelopeManager::kLastReassignItem) {
        if (m_manager.LookupPlugInCommand(chosen, nullptr))
            m_manager.ReassignToPlugInParameter(doc, chosen, hit.stream, m_rows.EnvelopeWindow());
        else
            m_manager.ReassignByCommand(doc, chosen, hit.stream);
        m_rows.InvalidateEnvelopeRow(hit.row);
        return TRUE;
    }
    if (chosen == CEnvelopeManager::kReassignToMidiItem) {
        m_manager.ReassignToMidiParameter(doc, hit.stream, m_rows.EnvelopeWindow());
        m_rows.InvalidateEnvelopeRow(hit.row);
        return TRUE;
    }
    switch (chosen) {
    case kCmdJump:
    case kCmdLinear:
    case kCmdSlowCurve:
    case kCmdFastCurve: {
        const LONG curve = chosen == kCmdJump ? MP_CURVE_JUMP
                           : chosen == kCmdSlowCurve ? MP_CURVE_SQUARE
                           : chosen == kCmdFastCurve ? MP_CURVE_INVSQUARE
                                                     : MP_CURVE_LINEAR;
        // A segment of its own is modified, one from an end node or held value is added.
        const BOOL modifies = onSegment ? !hit.node.isEnd : !hit.node.isEnd && s.curve != MP_CURVE_JUMP;
        if (SetEnvelopeSegmentKind(&segments, hit.node, curve))
            Commit(hit, segments, modifies ? kMoveNodesName : kAddSegmentName);
        break;
    }
    case kCmdAddNode:
        InsertAt(hit, p.x, p.y);
        break;
    case kCmdAddNodePairs: {
        // A pair at each edge of the selection, the second node a few samples after the first.
        ITimeConvert* conv = hit.stream->GetAbsoluteStart().PeekConverter();
        const LONG rate = conv ? conv->GetSampleRate() : 0;
        if (!sel || rate < 1) break;
        CAppRegKey key(u"ToolView", FALSE);
        const double span = std::floor(double(rate) * double(key.ReadDWord(u"InsertNodeTimeSpanMS", 2)) * 0.001) / rate;
        std::vector<std::pair<LONGLONG, LONGLONG>> pairs;
        for (LONGLONG t : {sel->GetFrom(), sel->GetThru()})
            pairs.emplace_back(t, t + conv->ToUTicks(span, conv->ToSeconds(t, 0)));
        if (InsertEnvelopeNodePairs(&segments, pairs)) Commit(hit, segments, kAddSegmentName);
        break;
    }
    case kCmdDeleteNode:
        if (!DeleteEnvelopeNode(&segments, hit.node)) break;
        // The last node going takes the envelope with it, as one step.
        if (segments.empty()) {
            m_manager.SelectNodes(hit.stream, {});
            CEnvelopeManager::DeleteEnvelope(doc, hit.stream);
        }
        else Commit(hit, segments, kDeleteNodeName);
        break;
    case kCmdResetNode:
        // The node keeps its time and takes the parameter's default.
        MoveEnvelopeNode(&segments, hit.node, hit.node.time, ParameterDefault(hit.stream));
        Commit(hit, segments, kResetNodeName);
        break;
    case kCmdNodeProperties:
        EditNode(hit, segments);
        break;
    case kCmdClearEnvelope: {
        // Back to the one node a new envelope has.
        EnvelopeSegment node;
        node.curve = MP_CURVE_JUMP;
        node.startValue = node.endValue = ParameterValue(hit.stream);
        if (LONGLONG from = 0, to = 0; TimeLimits(hit, &from, &to)) node.start = from;
        Commit(hit, {node}, kClearEnvelopeName);
        break;
    }
    case kCmdHideEnvelope:
        if (CTrkEvtSelection* sel = doc ? doc->GetSelection() : nullptr) sel->DeselectStream(hit.stream);
        m_manager.SetShown(hit.stream, FALSE);
        break;
    case kCmdDeleteEnvelope:
        m_manager.SelectNodes(hit.stream, {});
        CEnvelopeManager::DeleteEnvelope(doc, hit.stream);
        break;
    default:
        break;
    }
    m_rows.InvalidateEnvelopeRow(hit.row);
    return TRUE;
}
