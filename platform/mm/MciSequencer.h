// The MCI sequencer device of the preview: a Standard MIDI File (or one inside a RIFF "RMID"
// form) read whole when it is opened, its channel messages played at their times through the
// MIDI mapper (the first output without one) by a paced worker. The end of the file, or a stop,
// is told through the notify callback once.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/mm/Midi.h"
#include "platform/mm/PacedWorker.h"

namespace talvo::mm {

struct SequencedMessage {
    ULONGLONG ms = 0;  // from the start of the file
    DWORD message = 0;
};

// The file's channel messages in playing order, with times from its tempo changes; 0 or an
// MCIERR_ code (a file that is no MIDI file is MCIERR_INVALID_FILE).
DWORD ReadSequence(const std::vector<BYTE>& bytes, std::vector<SequencedMessage>* out);

class SequencerPlayer final : public PacedWorker {
public:
    // done(code) is called once per play, on the worker at the end or on the caller at a stop.
    explicit SequencerPlayer(std::vector<SequencedMessage> messages) : m_messages(std::move(messages)) {}
    ~SequencerPlayer() override;

    // 0, or MCIERR_HARDWARE when no output opens.
    DWORD Play(std::function<void(WPARAM)> done);
    // Silences the output and ends the play; done gets code (when it was not called already).
    void Stop(WPARAM code);

protected:
    ULONGLONG NextDue() override;
    void RunDue(ULONGLONG now) override;

private:
    std::vector<SequencedMessage> m_messages;
    HMIDIOUT m_out = nullptr;
    ULONGLONG m_start = 0;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_playing{false};
    std::function<void(WPARAM)> m_done;
    std::atomic<bool> m_told{true};
};

}  // namespace talvo::mm
