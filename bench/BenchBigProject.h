// The large project the speed a user feels is measured on: 256 tracks holding 100,096 events,
// half MIDI (128 tracks of 391 sixteenth notes) and half audio (128 tracks of 391 clips, each half
// a second of a tone, drawn from its waveform overview), open in the program on the headless
// display with the audio engine on the virtual sound card. Made once per benchmark program.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/documents/AudioFileImport.h"
#include "app/documents/FenwirthDoc.h"
#include "app/views/clips/ClipsView.h"
#include "app/views/track/frame/TrackViewFrame.h"
#include "app/views/track/panes/TrackView.h"
#include "bench/BenchAudioProgram.h"
#include "bench/BenchFiles.h"
#include "bench/BenchProgram.h"
#include "commands/undo/UndoComposite.h"
#include "model/AudEvent.h"
#include "model/Seq.h"
#include "model/SeqAudBridge.h"
#include "model/SeqAudioLink.h"
#include "model/Stream.h"
#include "model/Track.h"
#include "model/XTime.h"
#include "platform/win/NativePath.h"

namespace benchbig {

constexpr int kMidiTracks = 128, kAudioTracks = 128, kNotesPerTrack = 391, kClipsPerTrack = 391;
constexpr int kTracks = kMidiTracks + kAudioTracks;
constexpr int kEvents = kMidiTracks * kNotesPerTrack + kAudioTracks * kClipsPerTrack;
constexpr double kClipSeconds = 0.5;

// A format 1 file of the MIDI tracks, each a run of sixteenth notes over the keys (96 a quarter).
inline bool WriteMidiHalf(const std::string& path) {
    std::vector<unsigned char> f = benchui::SmfHeader(kMidiTracks, 96);
    for (int t = 0; t < kMidiTracks; ++t) {
        std::vector<unsigned char> body;
        for (int n = 0; n < kNotesPerTrack; ++n) {
            const unsigned char key = static_cast<unsigned char>(24 + (t * 7 + n * 5) % 80);
            body.insert(body.end(), {0, 0x90, key, 100, 24, 0x80, key, 0});
        }
        body.insert(body.end(), {0, 0xFF, 0x2F, 0});
        benchui::AppendTrackChunk(&f, body);
    }
    return benchui::WriteFileBytes(path, f);
}

// Half a second of a 440 Hz tone, mono, 16 bits at 44.1 kHz.
inline bool WriteClipWave(const std::string& path, IErrorUI* errors) {
    constexpr LONG kRate = 44100;
    return benchfiles::WriteWave(path, errors, 1, kRate, 16, LONG(kClipSeconds * kRate), [](BYTE* bytes, LONG first, LONG n) {
        auto* out = reinterpret_cast<int16_t*>(bytes);
        for (LONG i = 0; i < n; ++i)
            out[i] = int16_t(std::lround(12000.0 * std::sin(2.0 * M_PI * 440.0 * double(first + i) / kRate)));
    });
}

struct BigProject {
    // The wave file's folder outlives the program that reads it.
    benchfiles::Workspace work;
    benchui::AudioProgram run{"big_project_bench"};
    CTrackViewFrame* frame = nullptr;
    CTrackView* pane = nullptr;
    CClipsView* clips = nullptr;
    CFenwirthDoc* doc = nullptr;
    std::vector<std::unique_ptr<CUndoComposite>> imports;
    std::vector<LONG> midiTracks, audioTracks;
    LONG events = 0;
    std::string why;

    // registered: as for ProgramScene::Open (a view factory the benchmark needs).
    explicit BigProject(const std::function<void(CFenwirthApp&)>& registered = {}) {
        if (!run.Open("big_project_bench", registered, WriteMidiHalf)) {
            why = run.why;
            return;
        }
        why = "no track window";
        if (!Attach(false)) return;
        CSeq* seq = doc->GetSeq();
        const std::string wave = work.folder + "/tone.wav";
        why = "no wave file";
        if (!work.ready || !WriteClipWave(wave, work.errors)) return;
        const std::u16string path = TalvoWidePath(wave);
        why = "the import failed";
        if (!benchui::ImportOnNewTracks(seq, path, kAudioTracks, &imports)) return;
        // The rest of each audio track's clips, one after the other, copies of the same audio.
        std::vector<CAudEvent*> loaded;
        CString file(path.c_str());
        why = "the wave file did not load";
        if (!LoadAudioFileClips(seq, &loaded, 0, &file, TRUE, nullptr, nullptr) || loaded.empty()) return;
        std::unique_ptr<CAudEvent> audio(loaded.front());
        for (size_t i = 1; i < loaded.size(); ++i) delete loaded[i];
        why = "an audio clip was not made";
        // The engine's lists are rebuilt once at the end, not once a clip (each rebuilding its track).
        CSeqAudBridge* bridge = seq->GetAudioBridge();
        if (bridge) bridge->SetPaused(TRUE);
        bool made = true;
        for (LONG i = 0; made && i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* track = nullptr;
            if (FAILED(seq->GetTrack(i, &track)) || !track || !track->IsAudioTrack()) continue;
            for (int c = 1; made && c < kClipsPerTrack; ++c) {
                CXTime at;
                at.InitSeconds(seq->GetTimeServer(), c * kClipSeconds);
                made = CreateWholeAudioClip(track, audio.get(), at) != nullptr;
            }
            track->SortClips();
        }
        if (bridge) bridge->SetPaused(FALSE);
        if (!made) return;
        doc->NotifyViews(nullptr, 20, -1);
        why = "the track window did not come back";
        if (!Attach(true)) return;
        why = "the project is not of " + std::to_string(kTracks) + " tracks and " + std::to_string(kEvents) +
              " events: " + std::to_string(midiTracks.size() + audioTracks.size()) + " and " + std::to_string(events);
        if (int(midiTracks.size()) != kMidiTracks || int(audioTracks.size()) != kAudioTracks || events != kEvents) return;
        why.clear();
    }
    bool ok() const { return why.empty(); }

    // The active track window at 1200 x 800 and the project's tracks read again; with peaks, every
    // waveform overview built before it returns (false when that takes over a minute).
    bool Attach(bool peaks) {
        frame = dynamic_cast<CTrackViewFrame*>(run.program.main->MDIGetActive());
        doc = frame ? frame->GetProjectDocument() : nullptr;
        if (!doc || !doc->GetSeq()) return false;
        run.program.main->ShowWindow(SW_SHOW);
        frame->ShowWindow(SW_SHOW);
        frame->MoveWindow(0, 0, 1200, 800);
        benchui::Pump();
        pane = frame->GetTrackView();
        clips = dynamic_cast<CClipsView*>(frame->GetClipsView());
        if (!pane || !clips) return false;
        CSeq* seq = doc->GetSeq();
        midiTracks.clear(), audioTracks.clear(), events = 0;
        for (LONG i = 0; i < seq->GetTrackCount(FALSE); ++i) {
            CTrack* track = nullptr;
            if (FAILED(seq->GetTrack(i, &track)) || !track) continue;
            (track->IsAudioTrack() ? audioTracks : midiTracks).push_back(track->GetId());
            for (LONG c = 0; c < track->GetClipCount(); ++c) events += track->GetClipAt(c)->GetEventCount();
        }
        if (!peaks) return true;
        RECT rc;
        clips->GetClientRect(&rc);
        HDC dc = ::GetDC(clips->m_hWnd);
        for (LONG id : audioTracks) {
            pane->SetTopStrip(int(clips->TrackIdToRowIndex(id)));
            clips->PaintInto(dc, rc);
        }
        ::ReleaseDC(clips->m_hWnd, dc);
        pane->SetTopStrip(0);
        auto waiting = [&] {
            return std::any_of(audioTracks.begin(), audioTracks.end(), [&](LONG id) { return clips->IsWaitingForPeaks(id); });
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (waiting() && std::chrono::steady_clock::now() < until) {
            benchui::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return !waiting();
    }
};

}  // namespace benchbig
