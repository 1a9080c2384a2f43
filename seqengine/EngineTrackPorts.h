// What a project's tracks ask of the sequencer engine, answered by the engine itself: the port
// lists of the project, the echo settings of MIDI input (the host's current track, the open
// inputs' channel filters), sends to a hardware port, and the play-state resend of the project
// the engine plays. The thru path of the core reaches the tracks' echo through this.
#pragma once

#include <atomic>

#include "model/engine/SeqTrackServices.h"

class CSeqEngineHost;
class CSeqPortList;
class COpenMidiInputs;
class COpenMidiOutputs;
struct ISeqProjectLink;

class CEngineTrackPorts final : public ISeqTrackServices {
public:
    // outputs, link: what the ports are numbered over until a host is handed in (null: none
    // open, the absent link); inputs: the engine's opened inputs, whose channel words filter
    // echo (null: none filters). All outlive this object.
    explicit CEngineTrackPorts(COpenMidiOutputs* outputs = nullptr, ISeqProjectLink* link = nullptr,
                               COpenMidiInputs* inputs = nullptr);

    // The host is made after the projects' services, so it is handed in afterwards.
    void SetHost(CSeqEngineHost* host) { m_host.store(host, std::memory_order_release); }
    void SetEchoCurrentTrack(BOOL on) { m_echoCurrent.store(on ? TRUE : FALSE); }
    // The input channel kept out of echo (-1: none).
    void SetReservedInputChannel(LONG channel) { m_reserved.store(channel); }

    LONG GetInputCount(CSeq* project) override;
    LONG GetAudioInputCount(CSeq* project) override;
    LONG GetOutputCount(CSeq* project) override;
    BOOL IsValidMidiOutPort(CSeq* project, LONG port) override;
    BOOL IsSynthPort(CSeq* project, LONG port) override;
    LONG GetSynthIndex(CSeq* project, LONG port) override;
    BOOL IsOtherPort(CSeq* project, LONG port) override;
    LONG GetOtherIndex(CSeq* project, LONG port) override;
    // Hardware ports only: synth and router ports hear live input through the pump's echo.
    void SendShortMsgToPort(LONG port, DWORD message) override;
    CString GetOutputName(CSeq* project, LONG port, LONG channel) override;
    LONG GetCurrentTrackId() override;
    BOOL IsEchoCurrentTrackOn() override { return m_echoCurrent.load(); }
    LONG GetReservedInputChannel() override { return m_reserved.load(); }
    // The open input's channel filter; every channel of an input that is not open.
    WORD GetInputPortEchoMask(LONG port) override;
    void RefreshProjectPlayState(CSeq* project) override;

private:
    CSeqPortList Ports(CSeq* project);

    COpenMidiOutputs* const m_outputs;
    ISeqProjectLink* const m_link;
    COpenMidiInputs* const m_inputs;
    std::atomic<CSeqEngineHost*> m_host{nullptr};
    std::atomic<BOOL> m_echoCurrent{TRUE};
    std::atomic<LONG> m_reserved{-1};
};
