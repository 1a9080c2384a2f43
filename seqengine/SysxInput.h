// The system-exclusive input buffers and echo buffers of one engine's sequencer core: set up for
// the opened inputs and outputs, and taken down around every change of them.
#pragma once

#include <atomic>
#include <vector>

#include "foundation/SwapSlot.h"
#include "platform/mm/Midi.h"
#include "platform/win/Types.h"

class CMidiInDev;
class CMidiInputMonitor;
class COpenMidiInputs;
class COpenMidiOutputs;
struct ISeqCore;

// What recording and the project's MIDI plug-in input take from system-exclusive input. Handed
// to StartSysxEngine; without one (the absent host) nothing is recorded or passed to plug-ins.
struct ISysxInputHost {
    virtual ~ISysxInputHost() = default;
    // TRUE while a take is recorded (the sequencer busy with its recording flag set).
    virtual BOOL IsRecordingSysx() = 0;
    virtual void RecordSysx(DWORD time, DWORD device, const BYTE* bytes, DWORD length) = 0;
    // The bound project's MIDI plug-in input.
    virtual void SysxToPluginInput(DWORD time, CMidiInDev* device, const BYTE* bytes, DWORD length) = 0;
};
// The host of a program without recording or plug-in input: records nothing, passes nothing on,
// and logs once that it is absent.
ISysxInputHost* AbsentSysxInputHost();

// The longest system-exclusive message put together from input; a longer one is dropped whole.
inline constexpr DWORD kMaxSysxInputMessage = 1u << 20;

// One engine's system-exclusive input: its settings, what it set up on its core and what the input
// thread reads. Made by the engine's owner and handed to the engine in its start services and to
// the device list the input thread hands received system exclusive to; two engines each have
// their own. The members do what the free functions of the same names below do.
class CSysxInput {
public:
    // monitor: the engine's input observers, which are shown each whole message (null: none are).
    explicit CSysxInput(CMidiInputMonitor* monitor = nullptr) : m_monitor(monitor) {}
    // Lets go of what the input thread read; the core's buffers are the stop's to take down.
    ~CSysxInput();
    CSysxInput(const CSysxInput&) = delete;
    CSysxInput& operator=(const CSysxInput&) = delete;

    // core: the engine's, which both sides are set up on from now until the stop (null: neither
    // is); inputs and outputs: the engine's opened lists, which the input and echo sides use.
    void StartEngine(ISeqCore* core, ISysxInputHost* host, COpenMidiInputs* inputs, COpenMidiOutputs* outputs);
    void StopEngine();
    void StartInput();
    void StopInput();
    void StartEcho();
    void StopEcho();
    // The output list is going: when it is the one the echo side was started with, the echo side
    // is taken down and uses no list until the next start.
    void ForgetOutputs(const COpenMidiOutputs* outputs);
    // The same for the input list and the input side.
    void ForgetInputs(const COpenMidiInputs* inputs);
    void SetRecordEnabled(BOOL on);
    void SetEchoEnabled(BOOL on);
    void SetRecordBuffers(int count);
    BOOL GetRecordEnabled() const { return m_recordEnabled; }
    BOOL GetEchoEnabled() const { return m_echoEnabled; }
    int GetRecordBuffers() const { return m_recordBuffers; }
    CMidiInputMonitor* Monitor() const { return m_monitor; }
    // For the input thread at each system-exclusive entry of its core's input log: takes the filled
    // input buffers, joins the pieces of each input into whole F0 ... F7 messages, then records a
    // whole message (unless the input's channel word has bit 16), shows it to its monitor's
    // observers and hands it to the project's plug-in input. A piece that starts a new message
    // drops an unfinished one; pieces of no started message are dropped. Nothing is done unless the input side was started
    // on the core given. No lock is taken and nothing is allocated here; the recording host and the
    // observers are asked as they are.
    void HandleSysxInput(ISeqCore* core, DWORD time, CMidiInDev* device);

private:
    // A message being put together from the pieces of one input, in room for the longest kept.
    struct Assembly {
        std::vector<BYTE> bytes;
        bool dropping = false;  // too long: the rest up to its F7 goes
    };
    // What the input thread reads while the input side runs: the core it was started on and the
    // inputs opened then, each with its assembly. Made whole by the start, swapped in, and swapped
    // out before the buffers and the ring go, so the input thread takes no lock and allocates
    // nothing.
    struct InputSide {
        struct Input {
            HMIDIIN handle = nullptr;
            CMidiInDev* device = nullptr;
            Assembly assembly;
        };
        ISeqCore* core = nullptr;
        std::vector<Input> inputs;

        Input* Find(HMIDIIN handle) {
            for (Input& input : inputs)
                if (input.handle == handle) return &input;
            return nullptr;
        }
    };
    static InputSide* MakeInputSide(ISeqCore* core, const std::vector<CMidiInDev*>& opened);
    static bool Join(Assembly& a, const BYTE* piece, DWORD n);
    std::vector<CMidiInDev*> EngineInputs() const;

    void Deliver(DWORD time, CMidiInDev* device, const BYTE* bytes, DWORD length);
    template <class F>
    void WithInputSideOut(F f);

    CMidiInputMonitor* const m_monitor;
    ISeqCore* m_core = nullptr;
    BOOL m_recordEnabled = TRUE;
    BOOL m_echoEnabled = FALSE;
    int m_recordBuffers = 64;
    BOOL m_inputPrepared = FALSE;
    BOOL m_echoPrepared = FALSE;
    // Read by the input thread, handed in at start by the UI thread.
    std::atomic<ISysxInputHost*> m_host{nullptr};
    // The engine's opened inputs and outputs the start was given: the editing side reads them.
    COpenMidiInputs* m_inputs = nullptr;
    COpenMidiOutputs* m_outputs = nullptr;
    InputSide m_noInput;
    CSwapSlot<InputSide> m_input{&m_noInput};
};

// The free functions below work on the system-exclusive input of the engine bound now (see
// SeqEngineObjects); without one the starts and stops do nothing, and the setters and getters
// write and read the settings file.

// Reads "SysxRecordEnabled", "SysxRecordBuffers" and "SysxEchoEnabled", then starts both sides;
// whole received messages go to the host (null: the absent one). The input side queues buffers on
// the inputs opened in the engine's input list given, the echo side on the outputs of its output
// list, from now until the stop (null: none).
void StartSysxEngine(ISysxInputHost* host, COpenMidiInputs* inputs, COpenMidiOutputs* outputs);
// StopSysxInput, then StopSysxEcho; the host, the inputs and the core are let go.
void StopSysxEngine();
void StartSysxInput();
void StopSysxInput();
void StartSysxEcho();
void StopSysxEcho();
// Each stops its side, stores the value, starts it again and writes the key, when it changes.
void SetSysxRecordEnabled(BOOL on);
void SetSysxEchoEnabled(BOOL on);
void SetSysxRecordBuffers(int count);  // kept within 2..128, as read from the file
BOOL GetSysxRecordEnabled();
BOOL GetSysxEchoEnabled();
int GetSysxRecordBuffers();
