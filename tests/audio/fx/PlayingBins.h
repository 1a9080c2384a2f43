// A project the engine streams: tracks played from WAV files, each through its bus with a real
// effects bin, into the first port, rendered a buffer at a time on the calling thread, with the
// test's edits between buffers. The edits reach the graph only as the program's do: through the
// edit guard of a graph the render engine streams.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/fx/EffectsBin.h"
#include "audio/streams/tracks/AudioSource.h"
#include "audio/streams/tracks/DiskReader.h"
#include "audio/streams/tracks/EngineTrack.h"
#include "tests/audio/fx/BinRig.h"
#include "tests/audio/graph/project/ProjectTestSupport.h"
#include "tests/support/TrackClipFiles.h"
#include "tests/support/RunTool.h"
#include "tests/support/TrackGraphRig.h"

namespace playingbins {

// sox's "Maximum amplitude" of a file; -1 when it reports none.
inline double SoxMaximum(const std::string& path) {
    const std::string out = talvotest::RunTool("sox " + path + " -n stat 2>&1").out;
    const size_t at = out.find("Maximum amplitude:");
    return at == std::string::npos ? -1.0 : std::stod(out.substr(at + 18));
}

class Session {
public:
    // cache: a folder for the clips' picture files; buffer: the engine's buffer in frames;
    // ports: the engine's output ports (null: ports that keep what they are written); offline:
    // each buffer reads ahead first on the calling thread, else the disk thread does; mixWidth:
    // the width the engine mixes at (null: 32).
    Session(const std::string& cache, DWORD buffer, IEngineOutputPorts* ports = nullptr, bool offline = true,
            const CMixWidth* mixWidth = nullptr)
        : m_buffer(buffer),
          m_bins(FxHostServices{PlugInServicesAt(mixWidth)}),
          m_files(cache),
          m_project(nullptr, ports, offline, nullptr, nullptr, &m_bins, &m_transport, buffer, mixWidth) {
        binrig::RegisterGainServer();
    }
    ~Session() {
        Stop();
        CAudioSource::EditGuard guard(m_project.Source()->Source());
        for (auto& t : m_tracks) t->RemoveAllClips();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // A track playing the file's first `frames` frames; its bus id, -1 on failure.
    LONG AddTrack(const std::string& wav, LONG frames) {
        CAudClip* clip = m_files.Clip(wav, 0, frames);
        if (!clip) return -1;
        m_tracks.push_back(std::make_unique<aud::CAudTrack>());
        m_tracks.back()->PlaceClip(0, clip, nullptr, nullptr, FALSE);
        const LONG id = m_project.AddTrack(m_tracks.back().get());
        m_ids.push_back(id);
        return id;
    }
    // The graph prepared and running from 0, and the engine streaming it.
    void Start() {
        m_project.Start();
        m_started = true;
        m_transport.document = m_project.document.get();
        m_transport.state = CRenderEngine::kRunning;
        m_transport.devicesRunning = TRUE;
        for (auto& port : m_project.rig.outputs.ports) port.data.reserve(size_t(1) << 22);
    }
    void Stop() {
        if (!m_started) return;
        m_started = false;
        m_transport.state = CRenderEngine::kStopped;
        EXPECT_EQ(S_OK, m_project.Graph()->Stop());
        m_transport.document = nullptr;
    }
    // With the disk thread: waits until it has served every pass asked of it, as a device waits
    // for its next buffer, so that the read-ahead holds the next buffer's frames.
    void WaitForReadAhead() {
        CDiskReader& reader = m_project.Source()->Reader();
        while (reader.HasPendingPass()) std::this_thread::yield();
    }
    // The bin of track i (counted from 0).
    CEffectsBin* Bin(size_t i) {
        CAudioBus* bus = i < m_ids.size() ? Manager().BusObject(m_ids[i]) : nullptr;
        return bus ? dynamic_cast<CEffectsBin*>(bus->GetBusEffectsBin()) : nullptr;
    }
    CTopologyManager& Manager() { return m_project.Graph()->Manager(); }
    // `frames` frames in whole buffers (the last may be short); before each buffer, between(at)
    // with the frame it starts at.
    void Render(size_t frames, const std::function<void(size_t)>& between = {}) {
        for (size_t at = 0; at < frames; at += m_buffer) {
            if (between) between(at);
            ASSERT_EQ(S_OK, m_project.Cycle(LONG(std::min<size_t>(m_buffer, frames - at))));
        }
    }
    // What reached the first port, interleaved stereo, `frames` frames long (with the rig's
    // ports; others keep their own).
    std::vector<float> Output(size_t frames) {
        std::vector<float> out = m_project.rig.outputs.ports[0].data;
        out.resize(frames * 2, 0.0f);
        return out;
    }
    tracktest::Project& Project() { return m_project; }

private:
    DWORD m_buffer;
    bool m_started = false;
    CEffectsBinFactory m_bins;
    projecttest::Transport m_transport;
    tracktest::ClipFiles m_files;
    std::vector<std::unique_ptr<aud::CAudTrack>> m_tracks;
    tracktest::Project m_project;
    std::vector<LONG> m_ids;
};

}  // namespace playingbins
