/*
 * Carries out a small set of media control commands: open, play, stop and close, for wave files
 * and MIDI files. A command arrives as a string through mciSendStringW or as separate arguments
 * through TalvoMciOpenFile, and ends at a Device found by its alias in one process-wide table. The
 * table's lock is held for the whole command, file reading and the wait for a stopped output
 * included. A wave Device plays its data as a single buffer on a wave output, and a MIDI one hands
 * the work to its SequencerPlayer. Notifications are posted to a window, from the commanding
 * thread or from the thread on which a play ends.
 */
#include "platform/mm/Mci.h"
#include "platform/mm/MciDevices.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/mm/MciSequencer.h"
#include "platform/mm/MmPosting.h"
#include "platform/mm/Mmio.h"
#include "platform/mm/Wave.h"
#include "platform/mm/WaveFormat.h"
#include "platform/win/Sync.h"
#include "platform/win/Thread.h"

// Named, so that nothing here meets the other files of a unity batch.
namespace mcistrings {

// Folds A to Z only; other letters keep their case, so aliases that differ in the case of an
// accented letter are different aliases.
std::u16string Lower(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    return s;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Blank-separated words; a quoted word keeps its blanks (quotes removed).
MCIERROR SplitWords(LPCWSTR text, std::vector<std::u16string>* words) {
    // A quote counts only at the start of a word: "a b"c gives the words a b and c, while x"y z"
    // gives x"y and z". An empty pair of quotes gives an empty word, which the callers have to
    // expect.
    const char16_t* p = text;
    while (*p) {
        while (*p && IsBlank(*p)) ++p;
        if (!*p) break;
        std::u16string word;
        if (*p == u'"') {
            ++p;
            while (*p && *p != u'"') word += *p++;
            if (*p != u'"') return MCIERR_NO_CLOSING_QUOTE;
            ++p;
        } else {
            while (*p && !IsBlank(*p)) word += *p++;
        }
        words->push_back(word);
    }
    return 0;
}

// Little-endian and independent of alignment: the bytes 34 12 give 0x1234. The result lies between
// 0 and 65535.
LONG Read16(const BYTE* p) { return p[0] | p[1] << 8; }
DWORD Read32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// A wave file's format and data, read whole: a preview is a short file.
MCIERROR ReadWaveFile(const std::u16string& path, WAVEFORMATEX* format, std::vector<BYTE>* data) {
    HMMIO file = mmioOpenW(path.c_str(), nullptr, MMIO_READ);
    if (!file) return MCIERR_FILE_NOT_FOUND;
    // Stays the answer unless a later step replaces it, so every failure below falls through to
    // the one mmioClose at the end.
    MCIERROR result = MCIERR_INVALID_FILE;
    MMCKINFO riff{}, chunk{};
    riff.fccType = mmioFOURCC('W', 'A', 'V', 'E');
    BYTE fmt[40] = {};
    LONG fmtSize = 0;
    if (mmioDescend(file, &riff, nullptr, MMIO_FINDRIFF) == MMSYSERR_NOERROR) {
        chunk.ckid = mmioFOURCC('f', 'm', 't', ' ');
        if (mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR && chunk.cksize >= 16) {
            // At most 40 bytes are taken, the length of an extensible format; a longer chunk is
            // cut.
            fmtSize = mmioRead(file, reinterpret_cast<char*>(fmt), static_cast<LONG>(std::min<DWORD>(chunk.cksize, sizeof fmt)));
            // Moves past the format chunk, so that the search for the data chunk goes on from its
            // end.
            mmioAscend(file, &chunk, 0);
        }
    }
    // When no format was read, the tag is 0, and the usable test below rejects the file.
    WORD tag = fmtSize >= 16 ? static_cast<WORD>(Read16(fmt)) : 0;
    // An extensible format names its real type in a GUID at byte 24, whose first two bytes are the
    // ordinary tag. Hence the need for 26 bytes.
    if (tag == WAVE_FORMAT_EXTENSIBLE) tag = fmtSize >= 26 ? static_cast<WORD>(Read16(fmt + 24)) : 0;
    const WORD channels = fmtSize >= 16 ? static_cast<WORD>(Read16(fmt + 2)) : 0;
    const DWORD rate = fmtSize >= 16 ? Read32(fmt + 4) : 0;
    const WORD bits = fmtSize >= 16 ? static_cast<WORD>(Read16(fmt + 14)) : 0;
    const bool usable = (tag == WAVE_FORMAT_PCM && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
                        (tag == WAVE_FORMAT_IEEE_FLOAT && bits == 32);
    if (usable && channels >= 1 && channels <= 8 && rate >= 1000 && rate <= 384000) {
        *format = MakePcmFormat(channels, rate, bits);
        // Channels, rate and bits alone went into MakePcmFormat, so the byte rate and block size
        // the file claims are not used. The tag is set afterwards, or float samples would be
        // announced as PCM.
        format->wFormatTag = tag;
        chunk = MMCKINFO{};
        chunk.ckid = mmioFOURCC('d', 'a', 't', 'a');
        if (mmioDescend(file, &chunk, &riff, MMIO_FINDCHUNK) == MMSYSERR_NOERROR) {
            // A data chunk that claims more than the file holds plays what is there.
            const DWORD available = TalvoMmioLength(file) > chunk.dwDataOffset ? TalvoMmioLength(file) - chunk.dwDataOffset : 0;
            DWORD size = std::min(chunk.cksize, available);
            // Whole frames only: 1003 bytes of 16-bit stereo, 4 bytes a frame, become 1000.
            size -= size % format->nBlockAlign;
            try {
                // The allocation is caught here and not left to the caller, so that the file is
                // still closed when memory runs out.
                data->resize(size);
                const LONG got = size ? mmioRead(file, reinterpret_cast<char*>(data->data()), static_cast<LONG>(size)) : 0;
                if (got >= 0) {
                    // A short read is cut to whole frames again: 998 bytes read leave 996. No
                    // frame at all makes the file invalid.
                    data->resize(static_cast<size_t>(got) - static_cast<size_t>(got) % format->nBlockAlign);
                    result = data->empty() ? MCIERR_INVALID_FILE : 0;
                }
            } catch (...) {
                result = MCIERR_OUT_OF_MEMORY;
            }
        }
    }
    mmioClose(file, 0);
    return result;
}

void Notify(HWND window, WPARAM code, UINT id) {
    // A null window means nobody asked. Without an installed poster the notification is dropped
    // silently.
    if (!window) return;
    if (talvo::mm::IMessagePoster* poster = talvo::mm::InstalledMessagePoster())
        poster->PostToWindow(window, MM_MCINOTIFY, code, static_cast<LPARAM>(id));
}

// One opened file. Its playback's notify window is read by the output's callback thread.
struct Device {
    // Sent with each notification, so that a window can tell which device it concerns.
    UINT id = 0;
    WAVEFORMATEX format{};
    // Played in place: the header points into this vector, so it must not change while the output
    // is open.
    std::vector<BYTE> data;
    // Null while no output is open. A play that ran to its end leaves it set; the next EndPlay
    // closes it.
    HWAVEOUT out = nullptr;
    WAVEHDR header{};
    std::atomic<HWND> playNotify{nullptr};  // taken by whoever ends the play first
    std::unique_ptr<talvo::mm::SequencerPlayer> sequencer;  // a MIDI file's device in place of the wave

    // Runs on the output's thread. It neither closes the output nor takes the table's lock,
    // because a thread in EndPlay may hold that lock while it waits for this very buffer.
    static void CALLBACK Done(HANDLE, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
        if (message != WOM_DONE) return;
        auto* self = reinterpret_cast<Device*>(instance);
        Notify(self->playNotify.exchange(nullptr), MCI_NOTIFY_SUCCESSFUL, self->id);
    }

    // Ends a play: its notify (if any) gets 'code', the output is closed.
    void EndPlay(WPARAM code) {
        if (sequencer) {
            sequencer->Stop(code);
            return;
        }
        if (!out) return;
        // Before the reset, because resetting finishes the buffer and calls Done. The exchange
        // here has then already emptied the window, so one play cannot report both this code and
        // success.
        Notify(playNotify.exchange(nullptr), code, id);
        waveOutReset(out);
        // The flag is set by another thread, hence the atomic read. The wait ends after 5000
        // sleeps of 1 ms, a little over five seconds, even if the flag never comes.
        for (int i = 0; i < 5000 && !(__atomic_load_n(&header.dwFlags, __ATOMIC_ACQUIRE) & WHDR_DONE); ++i) Sleep(1);
        // A buffer can only be unprepared once the output has given it back, and the output only
        // closes when no buffer is queued.
        waveOutUnprepareHeader(out, &header, sizeof header);
        waveOutClose(out);
        out = nullptr;
    }

    MCIERROR Play(HWND notify) {
        // Each play starts afresh from the beginning; one still sounding is ended, and its window
        // hears that it was superseded.
        EndPlay(MCI_NOTIFY_SUPERSEDED);
        if (sequencer) {
            const UINT self = id;
            // Window and id are captured by value, so the callback does not reach into the Device.
            return sequencer->Play([notify, self](WPARAM code) { Notify(notify, code, self); });
        }
        // The output keeps this address for Done, so a Device must not move. The table holds it
        // through a unique_ptr, which keeps it in place when the map changes.
        const MMRESULT opened = waveOutOpen(&out, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&Device::Done),
                                            reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
        if (opened != MMSYSERR_NOERROR) {
            out = nullptr;
            return opened == MMSYSERR_ALLOCATED ? MCIERR_WAVE_OUTPUTSINUSE : MCIERR_WAVE_OUTPUTSUNSUITABLE;
        }
        header = WAVEHDR{};
        header.lpData = reinterpret_cast<LPSTR>(data.data());
        header.dwBufferLength = static_cast<DWORD>(data.size());
        // Stored before the write, since a very short buffer could be finished before waveOutWrite
        // returns.
        playNotify.store(notify);
        if (waveOutPrepareHeader(out, &header, sizeof header) != MMSYSERR_NOERROR ||
            waveOutWrite(out, &header, sizeof header) != MMSYSERR_NOERROR) {
            // A play that did not start reports by its return value alone; clearing the window
            // keeps a notification from following.
            playNotify.store(nullptr);
            waveOutUnprepareHeader(out, &header, sizeof header);
            waveOutClose(out);
            out = nullptr;
            return MCIERR_HARDWARE;
        }
        return 0;
    }
};

struct Table {
    std::mutex lock;
    std::map<std::u16string, std::unique_ptr<Device>> devices;  // by alias, lower case
    // Starts at 1, as 0 is the id sent when all devices are closed at once.
    UINT nextId = 1;
};

Table& MciDevices() {
    static Table table;
    return table;
}

// Takes a trailing "notify" off the words; MCIERR_UNRECOGNIZED_KEYWORD for any other word left
// after 'used' words.
MCIERROR Flags(const std::vector<std::u16string>& words, size_t used, bool* notify) {
    *notify = false;
    // "play x notify" passes, while "play x from 0" stops at "from".
    for (size_t i = used; i < words.size(); ++i) {
        if (Lower(words[i]) == u"notify") *notify = true;
        else return MCIERR_UNRECOGNIZED_KEYWORD;
    }
    return 0;
}

// The alias must come in lower case, as both callers pass it, since the table is searched by exact
// match. The name "all" is refused because close uses it for every device.
MCIERROR OpenNamed(Table& table, const std::u16string& file, std::u16string alias, HWND callback, bool notify) {
    if (file.empty()) return MCIERR_FILENAME_REQUIRED;
    if (alias.empty()) return MCIERR_MISSING_DEVICE_NAME;
    if (alias == u"all") return MCIERR_INVALID_DEVICE_NAME;
    if (table.devices.count(alias)) return MCIERR_DUPLICATE_ALIAS;
    auto device = std::make_unique<Device>();
    // Read before an id is taken or the table touched, so a bad file leaves both as they were.
    if (const MCIERROR e = ReadWaveFile(file, &device->format, &device->data)) return e;
    device->id = table.nextId++;
    const UINT id = device->id;
    table.devices[alias] = std::move(device);
    if (notify) Notify(callback, MCI_NOTIFY_SUCCESSFUL, id);
    return 0;
}

// The verb is words[0] and the file words[1]. A missing alias is not noticed here but in
// OpenNamed, after the options have been read.
MCIERROR Open(Table& table, const std::vector<std::u16string>& words, HWND callback) {
    if (words.size() < 2) return MCIERR_MISSING_DEVICE_NAME;
    std::u16string file, alias;
    bool typed = false, notify = false;
    const std::u16string first = Lower(words[1]);
    if (first.rfind(u"waveaudio!", 0) == 0) {
        // "waveaudio!" is 10 characters long. The rest is cut from the word as written, not from
        // the lower-case copy, since case can matter in a path.
        file = words[1].substr(10);
        typed = true;
    } else if (first.find(u'!') != std::u16string::npos || first == u"waveaudio") {
        // Another device type, or the device without a file.
        return first == u"waveaudio" ? MCIERR_FILENAME_REQUIRED : MCIERR_UNSUPPORTED_FUNCTION;
    } else {
        file = words[1];
    }
    for (size_t i = 2; i < words.size(); ++i) {
        const std::u16string w = Lower(words[i]);
        // As the last word, with no value after it, "alias" falls through to the unrecognized
        // keyword; "type" does the same.
        if (w == u"alias" && i + 1 < words.size()) {
            alias = Lower(words[++i]);
        } else if (w == u"type" && i + 1 < words.size()) {
            if (Lower(words[++i]) != u"waveaudio") return MCIERR_UNSUPPORTED_FUNCTION;
            typed = true;
        } else if (w == u"notify") {
            notify = true;
        } else {
            return MCIERR_UNRECOGNIZED_KEYWORD;
        }
    }
    // Without a type the device would be chosen by the file's extension; only wave files play.
    if (!typed) return MCIERR_UNSUPPORTED_FUNCTION;
    return OpenNamed(table, file, alias, callback, notify);
}

MCIERROR SendString(LPCWSTR command, LPWSTR returnString, UINT returnLength, HWND callback) {
    // None of the commands has an answer in text, so the caller gets an empty string whatever the
    // outcome.
    if (returnString && returnLength > 0) returnString[0] = 0;
    if (!command) return MCIERR_MISSING_COMMAND_STRING;
    std::vector<std::u16string> words;
    try {
        if (const MCIERROR e = SplitWords(command, &words)) return e;
    } catch (...) {
        return MCIERR_OUT_OF_MEMORY;
    }
    if (words.empty()) return MCIERR_MISSING_COMMAND_STRING;
    const std::u16string verb = Lower(words[0]);
    Table& table = MciDevices();
    // Taken after the splitting, which needs no shared state, and kept until the command has
    // returned.
    std::lock_guard<std::mutex> hold(table.lock);
    try {
        if (verb == u"open") return Open(table, words, callback);
        if (verb != u"play" && verb != u"stop" && verb != u"close") return MCIERR_UNSUPPORTED_FUNCTION;
        if (words.size() < 2) return MCIERR_MISSING_DEVICE_NAME;
        const std::u16string alias = Lower(words[1]);
        bool notify = false;
        if (const MCIERROR e = Flags(words, 2, &notify)) return e;
        const HWND window = notify ? callback : nullptr;
        if (verb == u"close" && alias == u"all") {
            // Every play is ended before the map is cleared: destroying a Device does not stop its
            // output, which would go on using freed samples and a freed callback address.
            for (auto& [name, device] : table.devices) device->EndPlay(MCI_NOTIFY_ABORTED);
            table.devices.clear();
            Notify(window, MCI_NOTIFY_SUCCESSFUL, 0);
            return 0;
        }
        auto found = table.devices.find(alias);
        if (found == table.devices.end()) return MCIERR_INVALID_DEVICE_NAME;
        Device& device = *found->second;
        // Copied now because a close erases the Device before the notification is sent.
        const UINT id = device.id;
        // Here the window is told when the play ends; for stop and close it is told at once,
        // below.
        if (verb == u"play") return device.Play(window);
        // The window of the interrupted play hears "aborted" first, then the window of this
        // command hears "successful".
        device.EndPlay(MCI_NOTIFY_ABORTED);
        if (verb == u"close") table.devices.erase(found);
        Notify(window, MCI_NOTIFY_SUCCESSFUL, id);
        return 0;
    } catch (...) {
        return MCIERR_OUT_OF_MEMORY;
    }
}

// A MIDI file read whole (a preview's file is small; past 64 MB it is no such file).
MCIERROR ReadMidiFile(const std::u16string& path, std::vector<talvo::mm::SequencedMessage>* messages) {
    HMMIO file = mmioOpenW(path.c_str(), nullptr, MMIO_READ);
    if (!file) return MCIERR_FILE_NOT_FOUND;
    const DWORD length = TalvoMmioLength(file);
    MCIERROR result = MCIERR_INVALID_FILE;
    // The limit is 67,108,864 bytes, which also keeps the length within a LONG for the read below.
    // An empty file is invalid.
    if (length > 0 && length <= (64u << 20)) {
        std::vector<BYTE> bytes(length);
        // Fewer bytes than the file's length count as a failure, so a partly read file is never
        // parsed.
        if (mmioRead(file, reinterpret_cast<char*>(bytes.data()), LONG(length)) == LONG(length))
            result = talvo::mm::ReadSequence(bytes, messages);
    }
    mmioClose(file, 0);
    return result;
}

// Shares the table, its aliases and its ids with the wave devices. The file and alias were checked
// for emptiness by OpenFile.
MCIERROR OpenSequencer(Table& table, const std::u16string& file, const std::u16string& alias, HWND callback, bool notify) {
    if (alias == u"all") return MCIERR_INVALID_DEVICE_NAME;
    if (table.devices.count(alias)) return MCIERR_DUPLICATE_ALIAS;
    std::vector<talvo::mm::SequencedMessage> messages;
    if (const MCIERROR e = ReadMidiFile(file, &messages)) return e;
    auto device = std::make_unique<Device>();
    // A set sequencer is what makes Play and EndPlay take the MIDI path; the wave fields stay
    // unused.
    device->sequencer = std::make_unique<talvo::mm::SequencerPlayer>(std::move(messages));
    device->id = table.nextId++;
    const UINT id = device->id;
    table.devices[alias] = std::move(device);
    if (notify) Notify(callback, MCI_NOTIFY_SUCCESSFUL, id);
    return 0;
}

// The arguments are not split into words, so a path may hold blanks and quotes freely. This is
// also the way to open a MIDI file, as the string command accepts only waveaudio.
MCIERROR OpenFile(LPCWSTR type, LPCWSTR path, LPCWSTR alias, HWND callback, bool notify) {
    if (!type || !*type) return MCIERR_MISSING_DEVICE_NAME;
    if (!path || !*path) return MCIERR_FILENAME_REQUIRED;
    if (!alias || !*alias) return MCIERR_MISSING_DEVICE_NAME;
    Table& table = MciDevices();
    std::lock_guard<std::mutex> hold(table.lock);
    try {
        const std::u16string kind = Lower(type);
        if (kind == u"sequencer") return OpenSequencer(table, path, Lower(alias), callback, notify);
        if (kind != u"waveaudio") return MCIERR_UNSUPPORTED_FUNCTION;
        return OpenNamed(table, path, Lower(alias), callback, notify);
    } catch (...) {
        return MCIERR_OUT_OF_MEMORY;
    }
}

}  // namespace mcistrings

// Counts open devices, whether they are playing or not.
size_t talvo::mm::MciOpenDeviceCount() {
    mcistrings::Table& table = mcistrings::MciDevices();
    std::lock_guard<std::mutex> hold(table.lock);
    return table.devices.size();
}

MCIERROR mciSendStringW(LPCWSTR command, LPWSTR returnString, UINT returnLength, HWND callback) {
    return mcistrings::SendString(command, returnString, returnLength, callback);
}

MCIERROR TalvoMciOpenFile(LPCWSTR type, LPCWSTR path, LPCWSTR alias, HWND callback, BOOL notify) {
    return mcistrings::OpenFile(type, path, alias, callback, notify != FALSE);
}
