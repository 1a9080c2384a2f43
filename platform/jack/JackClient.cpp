#include "platform/jack/JackClient.h"

#include <jack/jack.h>
#include <pthread.h>

#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/Debug.h"

namespace talvo::jack {
namespace {

// The library ends its threads (deactivating or closing a client) by cancelling them at whatever
// instruction they are. Inside our code that waits until the code is left: a thread ended in a
// frame that may not throw ends the program, and one ended inside the gate or holding a lock of
// the handler's leaves whoever waits for it waiting for ever. No allocation, no lock. The end
// asked for meanwhile comes in ResumeCancellation, never from a destructor (that may not throw).
int HoldCancellation() {
    int previous = PTHREAD_CANCEL_ENABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous);
    return previous;
}

void ResumeCancellation(int previous) {
    int held = PTHREAD_CANCEL_DISABLE;
    pthread_setcancelstate(previous, &held);
}

// While a thread opens a client, the library's complaints (no server, say) are the reason it
// hands back; elsewhere they go to the debug output.
thread_local std::string* t_openErrors = nullptr;

void LibraryMessage(const char* text) {
    if (t_openErrors != nullptr) {
        if (!t_openErrors->empty()) *t_openErrors += "; ";
        *t_openErrors += text;
        return;
    }
    const int previous = HoldCancellation();
    {
        std::string line = "JACK: ";
        line += text;
        line += "\n";
        OutputDebugStringA(line.c_str());
    }
    ResumeCancellation(previous);
}

void RouteLibraryMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function(LibraryMessage);
        jack_set_info_function(LibraryMessage);
    });
}

}  // namespace

// The way of the library's callbacks into a client. One word holds a closed mark and the number
// of callbacks inside, so the process thread takes no lock: a callback that comes in after the
// mark leaves at once, and the destructor waits until the last one inside has left. The count's
// release on leaving, read with acquire, orders the callbacks' reads before the client's memory
// goes.
struct ClientGate {
    static constexpr uint32_t kClosed = 0x80000000u;

    explicit ClientGate(Client* c) : client(c) {}

    bool Enter() {
        if ((state.fetch_add(1, std::memory_order_acquire) & kClosed) == 0) return true;
        state.fetch_sub(1, std::memory_order_release);
        return false;
    }
    void Leave() { state.fetch_sub(1, std::memory_order_release); }

    // Not from a callback. A callback inside is one cycle's work, so the wait is short.
    void Close() {
        state.fetch_or(kClosed, std::memory_order_acq_rel);
        while ((state.load(std::memory_order_acquire) & ~kClosed) != 0) std::this_thread::yield();
    }

    std::atomic<uint32_t> state{0};
    Client* const client;
};

std::unique_ptr<Client> Client::Open(const std::string& name, ClientHandler& handler, std::string* error) {
    RouteLibraryMessages();
    std::string messages;
    t_openErrors = &messages;
    jack_status_t status{};
    jack_client_t* client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    t_openErrors = nullptr;
    if (client == nullptr) {
        if (error != nullptr) {
            if (status & JackServerFailed) {
                *error = "no JACK server runs";
            } else {
                *error = "the JACK server refused the client";
                if (!messages.empty()) *error += " (" + messages + ")";
            }
        }
        return nullptr;
    }
    std::unique_ptr<Client> self(new Client(client, handler));
    jack_set_process_callback(client, &Client::OnProcess, self->m_gate);
    jack_on_shutdown(client, &Client::OnShutdown, self->m_gate);
    return self;
}

Client::Client(jack_client_t* client, ClientHandler& handler)
    : m_client(client), m_handler(handler), m_gate(new ClientGate(this)) {}

// A client the server closed is never closed here: once another client of the process has
// opened or closed since, the library crashes closing it. Its record stays, reachable, until the
// process ends, and so does its closed gate: its process thread still waits for a cycle that will
// not come, and would find the gate closed if it woke.
static void KeepClosedJackClient(jack_client_t* client, ClientGate* gate) {
    static std::mutex lock;
    static auto& kept = *new std::vector<std::pair<jack_client_t*, ClientGate*>>;
    std::lock_guard<std::mutex> guard(lock);
    kept.emplace_back(client, gate);
}

// Deactivation ends the process thread of a client the server still has. Of one it closed the
// thread lives on, and a cycle may have been under way as the server went: the gate shuts out
// the callbacks before the ports and the handler go.
Client::~Client() {
    Deactivate();
    m_gate->Close();
    if (Gone()) {
        KeepClosedJackClient(m_client, m_gate);
        return;
    }
    jack_client_close(m_client);
    delete m_gate;  // closing ended the library's threads
}

int Client::AddPort(const std::string& shortName, bool input) {
    if (m_active) return -1;
    jack_port_t* port = jack_port_register(m_client, shortName.c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                           input ? JackPortIsInput : JackPortIsOutput, 0);
    if (port == nullptr) return -1;
    m_ports.push_back(port);
    return static_cast<int>(m_ports.size()) - 1;
}

bool Client::Activate() {
    if (Gone()) return false;
    if (m_active) return true;
    if (jack_activate(m_client) != 0) return false;
    m_active = true;
    return true;
}

void Client::Deactivate() {
    if (!m_active) return;
    if (!Gone()) jack_deactivate(m_client);
    m_active = false;
}

float* Client::Buffer(int port, uint32_t frames) const {
    return static_cast<float*>(jack_port_get_buffer(m_ports[static_cast<size_t>(port)], frames));
}

uint32_t Client::CycleStart() const { return jack_last_frame_time(m_client); }
uint32_t Client::FrameTime() const { return jack_frame_time(m_client); }
uint32_t Client::SampleRate() const { return jack_get_sample_rate(m_client); }
uint32_t Client::BufferSize() const { return jack_get_buffer_size(m_client); }
std::string Client::Name() const { return jack_get_client_name(m_client); }

std::string Client::PortName(int port) const {
    if (port < 0 || static_cast<size_t>(port) >= m_ports.size()) return {};
    return jack_port_name(m_ports[static_cast<size_t>(port)]);
}

bool Client::Connect(const std::string& source, const std::string& destination) {
    const int r = jack_connect(m_client, source.c_str(), destination.c_str());
    return r == 0 || r == EEXIST;
}

std::vector<std::string> Client::PhysicalPorts(bool input) const {
    std::vector<std::string> names;
    const char** ports = jack_get_ports(m_client, nullptr, JACK_DEFAULT_AUDIO_TYPE,
                                        JackPortIsPhysical | (input ? JackPortIsInput : JackPortIsOutput));
    if (ports == nullptr) return names;
    for (const char** p = ports; *p != nullptr; ++p) names.emplace_back(*p);
    jack_free(ports);
    return names;
}

int Client::OnProcess(uint32_t frames, void* gate) {
    const int previous = HoldCancellation();
    auto* g = static_cast<ClientGate*>(gate);
    if (g->Enter()) {
        g->client->m_handler.Process(frames);
        g->Leave();
    }
    ResumeCancellation(previous);
    return 0;
}

void Client::OnShutdown(void* gate) {
    const int previous = HoldCancellation();
    auto* g = static_cast<ClientGate*>(gate);
    if (g->Enter()) {
        g->client->m_gone.store(true, std::memory_order_release);
        g->client->m_handler.ServerGone();
        g->Leave();
    }
    ResumeCancellation(previous);
}

}  // namespace talvo::jack
