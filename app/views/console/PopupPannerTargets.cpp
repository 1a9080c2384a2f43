/*
 * Works out which outputs of the project's strips can be surround panned and keeps the one
 * currently chosen. IsSurroundPannable and PannableOutputs query the topology manager afresh on
 * each call, and the stepping, initial choice and menu code all filter strips through them. An
 * output is held either as -1 for the main one or as a send's stream id, while the send index
 * counts sends from 0. Set is the one place that changes the stored target, so the send index is
 * derived again with it. The menu and the initial choice only return a candidate; applying it is
 * left to the caller.
 */
#include "app/views/console/PopupPannerTargets.h"

#include <algorithm>
#include <vector>

#include "app/AppText.h"
#include "app/documents/BusCommands.h"
#include "app/documents/FenwirthDoc.h"
#include "audio/graph/project/ProjectGraph.h"
#include "audio/graph/topology/TopologyManager.h"
#include "model/Track.h"
#include "model/engine/TopologyManager.h"
#include "platform/mfc/Menu.h"
#include "platform/mfc/Wnd.h"

namespace {

constexpr UINT kPannerUnnamedTrack = 17563, kNoTracks = 17605, kNoBuses = 17606, kMainLabel = 18075, kSendLabel = 18632;

// The strip's output stream ids, the main output's first.
HRESULT OutputStreams(CTopologyManager* t, LONG strip, std::vector<LONG>* out) {
    // On a failure part way the list keeps the ids read so far, so callers must test the result
    // before using it.
    out->clear();
    IAudioProcessor* node = nullptr;
    HRESULT hr = t->GetNode(strip, &node);
    if (FAILED(hr)) return hr;
    if (!node) return E_FAIL;
    DWORD count = 0;
    if (FAILED(hr = node->GetOutputStreamCount(&count))) return hr;
    for (DWORD k = 0; k < count; ++k) {
        LONG id = -1;
        if (FAILED(hr = node->GetOutputStreamId(LONG(k), &id))) return hr;
        out->push_back(id);
    }
    return S_OK;
}

// Compared with S_OK rather than tested with SUCCEEDED: S_FALSE is a success code too, and both it
// and an error must count as no.
BOOL FeedsSurroundBus(CTopologyManager* t, LONG strip, LONG stream) { return t->FeedsSurround(strip, stream) == S_OK; }

std::vector<LONG> TrackIds(CFenwirthDoc* doc) {
    std::vector<LONG> ids;
    const LONG n = doc ? doc->GetTrackCount(FALSE) : 0;
    for (LONG i = 0; i < n; ++i) ids.push_back(doc->TrackIndexToId(i));
    return ids;
}

// Plain buses only. A null manager, a failed count or a count of zero gives an empty list, so
// callers need no check of their own.
std::vector<LONG> BusIds(CTopologyManager* t) {
    std::vector<LONG> ids;
    LONG count = 0;
    if (t && SUCCEEDED(t->GetBusCount(&count, kPlainBusKind)) && count > 0) t->GetBusIdList(kPlainBusKind, &ids, count);
    return ids;
}

}  // namespace

// The pointer leads into the project's graph and is not owned here. It is null without a document
// or graph, which each caller tests.
CTopologyManager* CPopupPannerTargets::TopologyOf(CFenwirthDoc* doc) {
    CProjectGraph* graph = doc ? doc->GetProjectGraph() : nullptr;
    return graph ? &graph->Manager() : nullptr;
}

CTopologyManager* CPopupPannerTargets::Topology() const { return TopologyOf(m_doc); }

// Stream 0 is the main output, so send k is stream k + 1. With three streams there are two sends,
// and send 1 is streams[2]. A strip that is no track skips the audio track test and is judged by
// its streams alone.
BOOL CPopupPannerTargets::IsSurroundPannable(CFenwirthDoc* doc, const LONG* sendIndex, LONG strip) {
    CTopologyManager* t = TopologyOf(doc);
    std::vector<LONG> streams;
    if (!t || strip < 0 || FAILED(OutputStreams(t, strip, &streams)) || streams.empty()) return FALSE;
    if (doc->HasTrack(strip)) {
        CTrack* track = doc->GetTrack(strip);
        if (!track || !track->IsAudioTrack()) return FALSE;
    }
    // A surround strip pans in its own bus; none of its outputs is pannable here.
    if (t->IsBusSurround(strip) == S_OK) return FALSE;
    // Null tries the main output and falls through to the sends when it does not feed a surround
    // bus; an explicit -1 stops after the main output.
    if (!sendIndex || *sendIndex == -1) {
        if (FeedsSurroundBus(t, strip, streams[0])) return TRUE;
        if (sendIndex) return FALSE;
    }
    const LONG sends = LONG(streams.size()) - 1;
    // A given index narrows the loop to that one send. An index past the last send, or below -1,
    // runs no pass and yields FALSE.
    const LONG first = sendIndex ? *sendIndex : 0, last = sendIndex ? *sendIndex : sends - 1;
    for (LONG k = std::max<LONG>(first, 0); k <= last && k < sends; ++k)
        if (FeedsSurroundBus(t, strip, streams[size_t(k + 1)])) return TRUE;
    return FALSE;
}

// The main output is listed as -1 instead of its real stream id, the form PannerTarget uses, so
// entries compare directly with the stored target.
void CPopupPannerTargets::PannableOutputs(CFenwirthDoc* doc, LONG strip, std::vector<LONG>* out) {
    out->clear();
    CTopologyManager* t = TopologyOf(doc);
    std::vector<LONG> streams;
    if (!t || !IsSurroundPannable(doc, nullptr, strip) || FAILED(OutputStreams(t, strip, &streams))) return;
    for (size_t k = 0; k < streams.size(); ++k)
        if (FeedsSurroundBus(t, strip, streams[k])) out->push_back(k == 0 ? -1 : streams[k]);
}

// When nothing is pannable the result is the last bus, else the last track, and -1 when the
// project has neither. The caller may therefore get a strip that cannot be panned.
LONG CPopupPannerTargets::ChooseInitialStrip(CFenwirthDoc* doc) {
    LONG current = doc ? doc->GetCurrentTrack() : -1;
    if (current != -1 && !doc->HasTrack(current)) current = -1;
    if (current != -1 && IsSurroundPannable(doc, nullptr, current)) return current;
    LONG last = current;
    for (LONG id : TrackIds(doc)) {
        last = id;
        if (IsSurroundPannable(doc, nullptr, id)) return id;
    }
    for (LONG id : BusIds(TopologyOf(doc))) {
        last = id;
        if (IsSurroundPannable(doc, nullptr, id)) return id;
    }
    return last;
}

// The target is stored before the lookup, so it changes even when the streams cannot be read; the
// send index is then -1. For streams {7, 9, 12} and target stream 12, the match at k = 2 gives
// send index 1.
void CPopupPannerTargets::Set(const PannerTarget& target) {
    m_target = target;
    m_sendIndex = -1;
    CTopologyManager* t = Topology();
    std::vector<LONG> streams;
    if (target.stream < 0 || !t || FAILED(OutputStreams(t, target.strip, &streams))) return;
    for (size_t k = 1; k < streams.size(); ++k)
        if (streams[k] == target.stream) m_sendIndex = LONG(k) - 1;
}

BOOL CPopupPannerTargets::IsTrack(LONG strip) const { return m_doc && strip >= 0 && m_doc->HasTrack(strip); }

BOOL CPopupPannerTargets::IsBus(LONG strip) const {
    const std::vector<LONG> ids = BusIds(Topology());
    return std::find(ids.begin(), ids.end(), strip) != ids.end();
}

LONG CPopupPannerTargets::StepTargetStrip(BOOL forward, BOOL buses) {
    const std::vector<LONG> ids = buses ? BusIds(Topology()) : TrackIds(m_doc);
    const LONG n = LONG(ids.size());
    const auto at = std::find(ids.begin(), ids.end(), m_target.strip);
    // From a strip of the other list every one is a candidate; from one of this list the others.
    const bool inList = at != ids.end();
    // From outside the list the start is one place before the first candidate: with four strips,
    // forward starts at 3 so step 1 lands on 0, and backward starts at 0 so step 1 lands on 3.
    const LONG start = inList ? LONG(at - ids.begin()) : (forward ? n - 1 : 0);
    // A listed strip is not tried again, hence one step fewer. An empty list makes no pass, so the
    // modulo below never divides by zero.
    for (LONG step = 1; step <= n - (inList ? 1 : 0); ++step) {
        // Adding n before the second modulo keeps a backward step in range, as the C++ remainder
        // of a negative number is not positive: 0 - 1 with n = 4 gives -1, then 3.
        const LONG i = ((start + (forward ? step : -step)) % n + n) % n;
        std::vector<LONG> outputs;
        PannableOutputs(m_doc, ids[size_t(i)], &outputs);
        if (outputs.empty()) continue;
        // The main output when it is pannable, else the first pannable send.
        Set(PannerTarget{ids[size_t(i)], outputs.front()});
        break;
    }
    return m_target.strip;
}

HRESULT CPopupPannerTargets::StepPannedOutput(BOOL forward) {
    CTopologyManager* t = Topology();
    if (!t) return E_UNEXPECTED;
    std::vector<LONG> streams;
    const HRESULT hr = OutputStreams(t, m_target.strip, &streams);
    if (FAILED(hr)) return hr;
    std::vector<LONG> outputs;
    PannableOutputs(m_doc, m_target.strip, &outputs);
    if (outputs.empty()) return S_FALSE;
    const LONG n = LONG(outputs.size());
    const auto at = std::find(outputs.begin(), outputs.end(), m_target.stream);
    LONG next = 0;
    // A target that is not among the pannable outputs has no position to step from, so the walk
    // enters at the near end for its direction.
    if (at == outputs.end())
        next = forward ? 0 : n - 1;
    else
        next = ((LONG(at - outputs.begin()) + (forward ? 1 : -1)) % n + n) % n;
    // With a single pannable output that is already the target, the step wraps onto itself and
    // reports no change.
    if (outputs[size_t(next)] == m_target.stream) return S_FALSE;
    Set(PannerTarget{m_target.strip, outputs[size_t(next)]});
    return S_OK;
}

// Joins the strip's name, a space, the output's label and the destination bus's name. A send whose
// destination cannot be resolved loses its label as well, whereas the main output keeps its label.
CString CPopupPannerTargets::GetTargetName(LONG strip, LONG stream) const {
    CTopologyManager* t = Topology();
    std::vector<LONG> streams;
    if (strip < 0 || !t || FAILED(OutputStreams(t, strip, &streams)) || streams.empty()) return CString();
    CString label, destination;
    LONG peer = -1, peerStream = -1;
    CTrack* track = IsTrack(strip) ? m_doc->GetTrack(strip) : nullptr;
    if (stream > -1) {
        if (SUCCEEDED(t->GetConnection(strip, stream, &peer, &peerStream)) && SUCCEEDED(t->GetBusName(peer, &destination)))
            label = LoadAppText(kSendLabel);
        else
            destination.Empty();
    } else if (!track || track->IsAudioTrack()) {
        label = LoadAppText(kMainLabel);
        if (FAILED(t->GetConnection(strip, streams[0], &peer, &peerStream)) || FAILED(t->GetBusName(peer, &destination)))
            destination.Empty();
    }
    CString name;
    if (track) {
        name = track->GetName(TRUE);
        if (name.IsEmpty())
            name.Format(LoadIntegerFormat(kPannerUnnamedTrack, 1, u"Track %d").GetString(), int(m_doc->TrackIdToIndex(strip) + 1));
    } else if (IsBus(strip)) {
        t->GetBusName(strip, &name);
    }
    return name + u" " + label + destination;
}

PannerTarget CPopupPannerTargets::ChooseTargetFromMenu(CWnd* owner, int x, int y) {
    CMenu menu;
    if (!menu.CreatePopupMenu()) return PannerTarget{};
    std::map<UINT, PannerTarget> items;
    // Ids start at 1 because TrackPopupMenu with TPM_RETURNCMD returns 0 when the menu is
    // dismissed; 0 is then not found in the map and gives strip -1.
    UINT next = 1;
    auto add = [&](LONG strip) {
        std::vector<LONG> outputs;
        PannableOutputs(m_doc, strip, &outputs);
        for (LONG stream : outputs) {
            items[next] = PannerTarget{strip, stream};
            menu.AppendMenu(MF_STRING, next++, GetTargetName(strip, stream).GetString());
        }
    };
    for (LONG id : TrackIds(m_doc)) add(id);
    if (items.empty()) menu.AppendMenu(MF_STRING | MF_GRAYED, 0, LoadAppText(kNoTracks).GetString());
    const UINT firstBus = next;
    const std::vector<LONG> buses = BusIds(Topology());
    for (LONG id : buses) add(id);
    if (next > firstBus) {
        // The separator goes in afterwards, once it is known that a bus contributed an entry. With
        // two track entries and three bus entries, next is 6 and firstBus 3, so the position is 5
        // - 3 = 2, just before the first bus entry.
        const UINT position = UINT(menu.GetMenuItemCount()) - (next - firstBus);
        menu.InsertMenu(position, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    }
    if (buses.empty()) menu.AppendMenu(MF_STRING | MF_GRAYED, 0, LoadAppText(kNoBuses).GetString());
    for (const auto& [id, target] : items)
        if (target == m_target) menu.CheckMenuItem(id, MF_BYCOMMAND | MF_CHECKED);
    const UINT chosen = UINT(menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTBUTTON, x, y, owner));
    const auto it = items.find(chosen);
    return it == items.end() ? PannerTarget{} : it->second;
}
