#pragma once
// The program's strip link, except that its engine reports the given MIDI inputs as open.
#include <utility>
#include <vector>

#include "model/Strip.h"

class MidiInputsStripLink final : public IStripLink {
public:
    MidiInputsStripLink(IStripLink* program, std::vector<LONG> inputIds)
        : m_program(program), m_inputIds(std::move(inputIds)) {}
    IStripInputFilter* CreateInputFilter() override { return m_program->CreateInputFilter(); }
    IStripFreezeState* CreateFreezeState() override { return m_program->CreateFreezeState(); }
    BOOL IsSystemTrack(CTrack* t) override { return m_program->IsSystemTrack(t); }
    BOOL HasAudioBridge(CTrack* t) override { return m_program->HasAudioBridge(t); }
    void RefreshTrackPlayState(CTrack* t) override { m_program->RefreshTrackPlayState(t); }
    LONG GetBankSelectMethod(CTrack* t, LONG o, LONG c) override { return m_program->GetBankSelectMethod(t, o, c); }
    void StoreBankSelectMethod(CTrack* t, LONG o, LONG c, LONG m) override { m_program->StoreBankSelectMethod(t, o, c, m); }
    void UpdateTrackArchived(CTrack* t, BOOL a) override { m_program->UpdateTrackArchived(t, a); }
    void UpdateTrackPan(CTrack* t, double p) override { m_program->UpdateTrackPan(t, p); }
    void UpdateTrackTrim(CTrack* t, float d) override { m_program->UpdateTrackTrim(t, d); }
    void UpdateTrackTimeOffset(CTrack* t, LONG k) override { m_program->UpdateTrackTimeOffset(t, k); }
    void UpdateTrackOutput(CTrack* t, LONG o) override { m_program->UpdateTrackOutput(t, o); }
    void NotifyOutputPort(CTrack* t, LONG o) override { m_program->NotifyOutputPort(t, o); }
    BOOL IsPlayedProject(CTrack* t) override { return m_program->IsPlayedProject(t); }
    BOOL IsRemoteControlPort(CTrack* t, LONG o) override { return m_program->IsRemoteControlPort(t, o); }
    void ResendRemoteState(CTrack* t) override { m_program->ResendRemoteState(t); }
    void PreviewPatch(CTrack* t, LONG o, LONG c, LONG b, LONG p, LONG m) override { m_program->PreviewPatch(t, o, c, b, p, m); }
    BOOL GetOutputDeviceId(CTrack* t, LONG o, BOOL s, GUID* id) override { return m_program->GetOutputDeviceId(t, o, s, id); }
    BOOL BindsConnections(CTrack* t) override { return m_program->BindsConnections(t); }
    void GetMidiInDeviceIds(std::vector<LONG>* ids) override { *ids = m_inputIds; }
    BOOL HasMidiFxInsert(CTrack* t) override { return m_program->HasMidiFxInsert(t); }
    HRESULT SaveMidiFx(CTrack* t, IStream* s) override { return m_program->SaveMidiFx(t, s); }
    LONG LoadMidiFx(CTrack* t, IStream* s) override { return m_program->LoadMidiFx(t, s); }
    LONG AddFileResult(CTrack* t, LONG code) override { return m_program->AddFileResult(t, code); }

private:
    IStripLink* m_program;
    std::vector<LONG> m_inputIds;
};
