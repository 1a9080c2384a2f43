// The link's engine-record and chain-list side: the strip's settings on the engine's track
// records, and the effect-chain lists of project chunks and legacy song files.
#include "model/SeqAudioLink.h"

#include "foundation/persist/StreamIO.h"
#include "platform/mfc/File.h"

namespace {

BOOL ReadU32(CFile* file, DWORD* value) {
    BYTE bytes[4];
    if (file->Read(bytes, 4) != 4) return FALSE;
    *value = persistio::GetU32(bytes);
    return TRUE;
}

enum class ListKind { Aux, Bus, Track };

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
            if (!ReadU32(file, &unused) || !ReadU32(file, &extra)) return kChainListShortRead;
            host->SetupAux(static_cast<LONG>(value), extra);
            chain = host->GetAuxChain(static_cast<LONG>(value));
            stringId = 26821, number = static_cast<LONG>(value) + 1, chainKind = 1;
            break;
        case ListKind::Bus:
            if (!ReadU32(file, &extra)) return kChainListShortRead;
            chain = host->GetBusChain(extra);
            stringId = 26822, number = static_cast<LONG>(value);
            break;
        case ListKind::Track:
            if (!host->GetTrackChain(static_cast<LONG>(value), &chain)) return kChainListNoTrackNode;
            if (!ReadU32(file, &unused)) return kChainListShortRead;
            versionFlag = host->GetFileMajorVersion() >= 12 ? 1 : 0;
            stringId = 26820, number = static_cast<LONG>(value) + 1;
            break;
        }
        const LONG code = host->AddLoadNotice(host->ReadChain(file, chain, stringId, number, chainKind, option, versionFlag));
        if (code != kChainListOk) result = code;
        if (!ReadU32(file, &value)) return kChainListShortRead;
    }
    return result;
}

}  // namespace

void CSeqAudioLink::MirrorMute(LONG trackId, BYTE muteBits) {
    if (IAudLinkTrack* t = m_document ? m_document->FindTrack(trackId, FALSE) : nullptr) t->SetMute(muteBits >= 8 ? 1 : 0);
}

void CSeqAudioLink::MirrorArchived(LONG trackId, DWORD archived) {
    if (IAudLinkTrack* t = m_document ? m_document->FindTrack(trackId, FALSE) : nullptr) t->SetArchived(archived);
}

void CSeqAudioLink::MirrorPan(LONG trackId, double pan) {
    if (IAudLinkTrack* t = m_document ? m_document->FindTrack(trackId, FALSE) : nullptr)
        t->SetPan(static_cast<float>((pan - 0.5) * 36.0));
}

void CSeqAudioLink::MirrorSolo(LONG trackId, DWORD solo) {
    if (IAudLinkTrack* t = m_document ? m_document->FindTrack(trackId, TRUE) : nullptr) t->SetSolo(solo);
}

void CSeqAudioLink::SwapEngineTracks(LONG trackA, LONG trackB) {
    if (!m_document) return;
    IAudLinkTrack* a = m_document->FindTrack(trackA, FALSE);
    IAudLinkTrack* b = m_document->FindTrack(trackB, FALSE);
    if (!a || !b) return;
    IAudLinkTrack* temp = m_document->CreateTemporary();
    if (!temp) return;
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

LONG CSeqAudioLink::ReadTrackChainList(CFile* file, LONG option, IChainListHost* host) {
    return ReadChainList(file, option, host, ListKind::Track);
}
