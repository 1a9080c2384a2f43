// The link's engine-record and chain-list side: the strip's settings on the engine's track
// records, and the effect-chain lists of project chunks and legacy song files.
#include "model/SeqAudioLink.h"

#include "foundation/persist/StreamIO.h"
#include "model/engine/FxChain.h"
#include "model/engine/MfxSoftSynth.h"
#include "platform/mfc/File.h"

namespace {

// A short read returns FALSE and leaves *value untouched, so callers must test the result before
// they use the number.
BOOL ReadU32(CFile* file, DWORD* value) {
    BYTE bytes[4];
    if (file->Read(bytes, 4) != 4) return FALSE;
    *value = persistio::GetU32(bytes);
    return TRUE;
}

enum class ListKind { Aux, Bus, Track };

// A list is a run of entries, each led by a 32-bit value, and kChainListEnd in that leading place
// ends it. The leading value is read once before the loop and again after each chain, so the
// host's ReadChain has to leave the file exactly behind the chain it was given. A file that stops
// before the end mark gives kChainListShortRead, even if an earlier entry had already set another
// code.
LONG ReadChainList(CFile* file, LONG option, IChainListHost* host, ListKind kind) {
    if (!file || !host) return kChainListShortRead;
    LONG result = kChainListOk;
    DWORD value = 0;
    if (!ReadU32(file, &value)) return kChainListShortRead;
    while (value != kChainListEnd) {
        IFxChain* chain = nullptr;
        UINT stringId = 0;
        LONG number = 0, chainKind = 2, versionFlag = 0;
        DWORD unused = 0, extra = 0;
        switch (kind) {
        case ListKind::Aux:
            // Two more values follow the leading one, but only the second is passed on. SetupAux
            // runs before the chain is fetched. The number handed to ReadChain counts from one: a
            // stored 0 becomes 1.
            if (!ReadU32(file, &unused) || !ReadU32(file, &extra)) return kChainListShortRead;
            host->SetupAux(static_cast<LONG>(value), extra);
            chain = host->GetAuxChain(static_cast<LONG>(value));
            stringId = 26821, number = static_cast<LONG>(value) + 1, chainKind = 1;
            break;
        case ListKind::Bus:
            // Here the second value picks the chain, while the leading one serves only as the
            // number, passed on without adding one.
            if (!ReadU32(file, &extra)) return kChainListShortRead;
            chain = host->GetBusChain(extra);
            stringId = 26822, number = static_cast<LONG>(value);
            break;
        case ListKind::Track:
            // The track is looked up before the rest of the entry is read. An unknown one ends the
            // whole list with the file still inside that entry, so the caller cannot go on reading
            // from there.
            if (!host->GetTrackChain(static_cast<LONG>(value), &chain)) return kChainListNoTrackNode;
            if (!ReadU32(file, &unused)) return kChainListShortRead;
            versionFlag = host->GetFileMajorVersion() >= 12 ? 1 : 0;
            stringId = 26820, number = static_cast<LONG>(value) + 1;
            break;
        }
        // A notice code other than kChainListOk does not stop the list: the remaining entries are
        // still read, and the last such code is what the caller gets.
        const LONG code = host->AddLoadNotice(host->ReadChain(file, chain, stringId, number, chainKind, option, versionFlag));
        if (code != kChainListOk) result = code;
        if (!ReadU32(file, &value)) return kChainListShortRead;
    }
    return result;
}

}  // namespace

// The engine takes a plain 0 or 1: mute bits 0 to 7 give 0, while 8 and above give 1, so the three
// lowest bits alone never mute the engine's track.
void CSeqAudioLink::MirrorMute(LONG trackId, BYTE muteBits) {
    if (IAudLinkTrack* t = m_document ? m_document->FindTrack(trackId, FALSE) : nullptr) t->SetMute(muteBits >= 8 ? 1 : 0);
}

void CSeqAudioLink::MirrorArchived(LONG trackId, DWORD archived) {
    if (IAudLinkTrack* t = m_document ? m_document->FindTrack(trackId, FALSE) : nullptr) t->SetArchived(archived);
}

// The pan is centred on 0.5 and scaled by 36: 0.5 becomes 0, 0.0 becomes -18, 0.75 becomes 9 and
// 1.0 becomes 18. Nothing is clamped here.
void CSeqAudioLink::MirrorPan(LONG trackId, double pan) {
    if (IAudLinkTrack* t = m_document ? m_document->FindTrack(trackId, FALSE) : nullptr)
        t->SetPan(static_cast<float>((pan - 0.5) * 36.0));
}

void CSeqAudioLink::MirrorTrim(LONG trackId, float decibels) {
    if (IAudLinkTrack* t = m_document ? m_document->FindTrack(trackId, FALSE) : nullptr) t->SetTrimDb(decibels);
}

// The second half does not depend on the first: with no document or no engine track, the synth
// outputs are still told, as long as the link project is ready.
void CSeqAudioLink::MirrorSolo(LONG trackId, DWORD solo) {
    if (IAudLinkTrack* t = m_document ? m_document->FindTrack(trackId, TRUE) : nullptr) t->SetSolo(solo);
    if (!m_linkProject || !m_linkProject->IsReady()) return;
    // The outputs that play soft synths hear every driving track's mute bits again.
    const LONG count = m_linkProject->GetTrackCount();
    for (LONG i = 0; i < count; ++i) {
        AudLinkTrackInfo info;
        if (!m_linkProject->GetTrackAt(i, &info)) break;
        // Archived tracks and those without a port drive no output. Of the rest, only synth ports
        // and the project's other ports go on, and the latter only while GetHwAndSynthCount is
        // above zero.
        if (info.archived || info.port < 0) continue;
        const BOOL synth = m_linkProject->IsSynthPort(info.port);
        const BOOL other = !synth && m_linkProject->IsOtherPort(info.port);
        if (!synth && !other) continue;
        IAudLinkSynthOutput* output = m_linkProject->GetOutput(info.port);
        if (!output || (other && m_linkProject->GetHwAndSynthCount() <= 0)) continue;
        // The output gets the mute bits and their complement within one byte: 0x09 goes along with
        // 0xF6.
        output->SetTrackMute(info.index, info.muteBits, BYTE(~info.muteBits & 0xFF), m_linkProject->TrackMuteProject());
    }
}

// Exchanges everything CopyFrom carries between the two records but leaves mute and solo with the
// track they were on. Unless both tracks and the temporary can be had, nothing changes.
void CSeqAudioLink::SwapEngineTracks(LONG trackA, LONG trackB) {
    if (!m_document) return;
    IAudLinkTrack* a = m_document->FindTrack(trackA, FALSE);
    IAudLinkTrack* b = m_document->FindTrack(trackB, FALSE);
    if (!a || !b) return;
    IAudLinkTrack* temp = m_document->CreateTemporary();
    if (!temp) return;
    // These must be read before the first copy, which may overwrite them; they are put back after
    // the last one.
    const DWORD muteA = a->GetMute(), soloA = a->GetSolo(), muteB = b->GetMute(), soloB = b->GetSolo();
    temp->CopyFrom(a);
    a->CopyFrom(b);
    b->CopyFrom(temp);
    m_document->ReleaseTemporary(temp);
    a->SetMute(muteA);
    b->SetMute(muteB);
    a->SetSolo(soloA);
    b->SetSolo(soloB);
}

void CSeqAudioLink::RemoveEngineTrack(LONG trackId) {
    if (m_document) m_document->RemoveTrack(trackId);
}

HRESULT CSeqAudioLink::ActivateDocument(LONG value) { return m_document ? m_document->Activate(value) : E_UNEXPECTED; }

HRESULT CSeqAudioLink::DeactivateDocument() { return m_document ? m_document->Deactivate() : E_UNEXPECTED; }

// Only stream kind 1, the audio clips, has anything to update on an engine track; other kinds
// return without a lookup.
void CSeqAudioLink::UpdateEngineClip(LONG streamKind, LONG trackId, IUnknown* clip) {
    if (streamKind != 1 || !m_document) return;
    if (IAudLinkTrack* t = m_document->FindTrack(trackId, FALSE)) t->UpdateClip(clip);
}

// Does nothing while m_suspend is not zero or the project is loading. A link without a link
// project counts as not loading.
void CSeqAudioLink::SortEngineClips(LONG streamKind, LONG trackId) {
    if (streamKind != 1 || !m_document || m_suspend != 0 || (m_linkProject && m_linkProject->IsLoading())) return;
    if (IAudLinkTrack* t = m_document->FindTrack(trackId, FALSE)) t->SortClips();
}

// Attaches or detaches every soft synth of the track's chain. One failure does not stop the
// others, and the first failing code is returned. S_FALSE means the track has no chain to work on.
// The chain, each plug-in and each synth interface are references that must be released here.
HRESULT CSeqAudioLink::SetSoftSynthHosts(LONG trackId, BOOL attach) {
    IFxChain* chain = m_document ? m_document->GetTrackEffects(trackId) : nullptr;
    if (!chain) return S_FALSE;
    HRESULT first = S_OK;
    const LONG count = chain->GetCount();
    for (LONG i = 0; i < count; ++i) {
        IUnknown* plugIn = nullptr;
        if (!chain->GetPlugIn(i, &plugIn) || !plugIn) continue;
        // The chain's entries do not say which are soft synths: the synth face does.
        IMfxSoftSynth* synth = nullptr;
        if (SUCCEEDED(plugIn->QueryInterface(IID_IMfxSoftSynth, reinterpret_cast<void**>(&synth))) && synth) {
            HRESULT hr = S_OK;
            // Detaching goes through the synth's own interface, attaching through the link project
            // with the plug-in itself. Without a link project, attaching leaves S_OK and does
            // nothing.
            if (!attach) hr = synth->DetachContext();
            else if (m_linkProject) hr = m_linkProject->AttachEngineHost(plugIn);
            if (FAILED(hr) && SUCCEEDED(first)) first = hr;
            synth->Release();
        }
        plugIn->Release();
    }
    chain->Release();
    return first;
}

// Writes just the end mark, which ReadChainList takes as a complete list without entries and
// answers with kChainListOk.
BOOL CSeqAudioLink::WriteEmptyChainList(CFile* file) {
    if (!file) return FALSE;
    BYTE bytes[4];
    persistio::PutU32(bytes, kChainListEnd);
    return file->Write(bytes, 4) ? TRUE : FALSE;
}

LONG CSeqAudioLink::ReadAuxChainList(CFile* file, LONG option, IChainListHost* host) {
    return ReadChainList(file, option, host, ListKind::Aux);
}

LONG CSeqAudioLink::ReadBusChainList(CFile* file, LONG option, IChainListHost* host) {
    return ReadChainList(file, option, host, ListKind::Bus);
}

// Of the three list readers, only this one can return kChainListNoTrackNode.
LONG CSeqAudioLink::ReadTrackChainList(CFile* file, LONG option, IChainListHost* host) {
    return ReadChainList(file, option, host, ListKind::Track);
}
