// What the JACK benchmarks share: cycle times summed up as fractions of the period, and the
// reference each measures beside its own figure in the same run, a bare client of the same
// server that copies its one input to its one output and times every cycle.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/jack/JackClient.h"

namespace benchjack {

struct Figures {
    double mean = 0, p99 = 0, max = 0;
};

inline Figures Summarise(std::vector<double> fractions) {
    Figures f;
    if (fractions.empty()) return f;
    std::sort(fractions.begin(), fractions.end());
    double sum = 0;
    for (double v : fractions) sum += v;
    f.mean = sum / double(fractions.size());
    f.p99 = fractions[fractions.size() * 99 / 100];
    f.max = fractions.back();
    return f;
}

class BareClient final : public talvo::jack::ClientHandler {
public:
    BareClient() { m_seconds.reserve(1 << 16); }
    void Process(uint32_t frames) override {
        const auto t0 = std::chrono::steady_clock::now();
        std::copy_n(m_client->Buffer(0, frames), frames, m_client->Buffer(1, frames));
        const auto t1 = std::chrono::steady_clock::now();
        if (m_seconds.size() < m_seconds.capacity()) m_seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    }
    void ServerGone() override {}
    talvo::jack::Client* m_client = nullptr;
    std::vector<double> m_seconds;
};

// The bare client's cycles over 'run', as fractions of 'periodSeconds'.
inline bool MeasureBare(std::chrono::milliseconds run, double periodSeconds, Figures* out) {
    BareClient bare;
    std::string error;
    auto client = talvo::jack::Client::Open("bench-bare", bare, &error);
    if (!client || client->AddPort("in", true) != 0 || client->AddPort("out", false) != 1) return false;
    bare.m_client = client.get();
    if (!client->Activate()) return false;
    client->Connect(client->PortName(1), client->PortName(0));
    std::this_thread::sleep_for(run);
    client->Deactivate();
    std::vector<double> fractions;
    for (double s : bare.m_seconds) fractions.push_back(s / periodSeconds);
    *out = Summarise(fractions);
    return !fractions.empty();
}

}  // namespace benchjack
