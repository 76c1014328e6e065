#pragma once
// A loopback TCP relay: listens on 127.0.0.1 and ::1, hands each accepted
// connection's first chunk to its owner, connects to one upstream address and
// then passes bytes unchanged in both directions.
//
// One thread of its own runs one epoll loop for the listeners and every
// connection (no thread per connection). Each direction of a connection holds
// at most one chunk in flight: reading pauses while a chunk waits to be sent,
// so memory per connection is bounded. A client's end of stream is passed on
// (the upstream's writing is shut down). Once the upstream has ended with an
// end of stream and every byte it sent is in the client's socket, the client
// is shut down for writing and closed once it ends, or after a short linger
// at the latest, so a server's close right after its answer does not cut it
// and a client that never closes holds nothing for good. An upstream that
// resets instead has what it sent before the reset passed on all the same,
// and then the client's connection is reset, once the client has
// acknowledged every byte: a client reading an answer that ends with the
// close learns that it was cut, as it would directly. When the client fails,
// nobody is left for an answer: the upstream gets the same short while to
// take what is held for it, while what it sends is read and dropped, then it
// closes.
//
// The first bytes go upstream at once, so a client could hold a slot (and an
// upstream connection) by sending its request a byte at a time, by never
// reading its answer, or by sending what the relay cannot follow as HTTP and
// then nothing. The bytes that pass are followed as HTTP framing (nothing is
// held or changed, see http_exchange_watch.h), and one rule decides who keeps
// a slot: at the cap, a slot belongs to a connection that makes progress (see
// connection_progress.h). Every request head must be whole within the head
// time-out, and a connection that sends nothing within the first-byte
// time-out is closed. A connection whose request is whole and whose answer
// has not started, or is arriving and being taken (a paused stream
// included), is never cut while the server sends or takes something within
// the idle bound. What the kernel hands on (what the sockets acknowledged)
// counts as moved: a request or an answer in the kernel's queues moves while
// the relay reads and writes nothing.
//
// Each turn of the loop (the work between two waits) a connection reads at
// most the turn budget, both directions together: a read never asks for more
// than what is left of it (the first read of a connection, up to the first
// chunk, excepted), and a connection that used it up goes on in the next
// turn, after the others.
//
// When the upstream cannot be reached (refused, failed, or no answer within
// the connect time-out) the client gets the configured failsafe reply, its
// writing side is shut down, what it still sends is read and dropped for a
// short while, and the connection closes.
//
// The event callbacks run on the loop thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/tcp_peer_reads.h"

struct sockaddr;

namespace vigil {

struct TcpProxyConfig {
    std::string upstreamHost = "127.0.0.1";  // numeric address
    std::uint16_t upstreamPort = 11434;
    std::chrono::milliseconds connectTimeout{5000};
    std::size_t maxConnections = 512;     // beyond this a stalled or resting connection gives up its
                                          // slot, or the newcomer gets the limit reply
    std::chrono::milliseconds firstByteTimeout{10000};  // silent connections close after this
    // A request head (up to its blank line) that is not whole this long
    // after its first byte (the first head: after the accept) closes its
    // connection.
    std::chrono::milliseconds headTimeout{10000};
    // A request coming in at under stallMinBytes per stallWindow is stalled,
    // once it has been owed for stallGrace; so is a client that, with answer
    // bytes waiting for it in the relay for untakenLimit, took under
    // stallMinBytes of them in the last stallWindow; and a connection whose
    // requests or answers can't be followed once under stallMinBytes passed
    // both ways together in the last stallWindow. A connection answered in
    // full is at rest only once it has been quiet for stallGrace.
    std::chrono::milliseconds stallWindow{10000};
    std::size_t stallMinBytes = 1024;
    std::chrono::milliseconds stallGrace{1000};
    std::chrono::milliseconds untakenLimit{10000};
    // At the cap, a connection through which nothing moved for this long is
    // stalled whatever it waits for (see ProgressLimits::idleBound).
    std::chrono::milliseconds idleBound{15 * 60 * 1000};
    // Sent to a newcomer at the cap when no connection gives up its slot;
    // empty: the newcomer is closed without a word. Up to maxRefusing such
    // refusals linger (to take what the client still sends, so the reply is
    // not lost to a reset); beyond that the reply is sent and the connection
    // closed at once.
    std::string limitReply;
    std::size_t maxRefusing = 64;
    // Answer bytes the kernel may hold for a client beyond what is on the
    // way to it (TCP_NOTSENT_LOWAT on the client's socket). The rest waits
    // in the relay, where a client that stops reading shows; without it a
    // client that never reads could park megabytes per connection in the
    // kernel, unseen.
    std::size_t clientUnsentMax = 128 * 1024;
    std::size_t firstChunkMax = 4096;     // the first read of a connection
    std::size_t chunkMax = 65536;         // every later read
    // Bytes one connection reads per loop turn, both directions together,
    // before the others get theirs: one full chunk, so a bulk transfer moves
    // one 64 KiB read per turn beside streams that need a few bytes each.
    std::size_t turnBudget = 64 * 1024;
    std::string failsafeReply;            // sent when the upstream cannot be reached
    // The linger of every close: after the failsafe reply, after a failure
    // of either side, and once the upstream has ended and its bytes are
    // passed.
    std::chrono::milliseconds closeLinger{2000};
    // How much a client read of a held answer is asked of the kernel's socket
    // diagnostics; where they do not answer, its unread queue is read from
    // the socket tables in procNet. Tests may stand in for the diagnostics.
    TcpPeerReads::Diagnostics peerDiagnostics;
    std::string procNet = "/proc/net";
};

struct TcpProxyEvents {
    // The listeners are registered and accepting.
    std::function<void(std::uint16_t port)> listening;
    // A listener reported an error after it was accepting.
    std::function<void(const std::string& error)> listenerFailed;
    // A connection was accepted. counted is false for this process's own
    // connect probes (see isOwnProbeSource).
    std::function<void(bool counted)> accepted;
    // The first bytes of a connection, before they are forwarded.
    std::function<void(std::string_view chunk)> firstChunk;
    // The first read of a connection failed (the connection is closed).
    std::function<void(const std::string& error)> inboundReadError;
    // The upstream connect failed or timed out (the failsafe reply follows).
    std::function<void(const std::string& error)> upstreamUnavailable;
    // Sending the first chunk to the upstream failed (both sides close).
    std::function<void(const std::string& error)> forwardFailed;
    // The loop has handled what woke it, after at least one `accepted` or
    // `firstChunk`, and is about to wait. A host that gathers those events
    // hands them on here: one hand-over per wake-up rather than one per
    // connection, and only once the bytes of this turn are on their way.
    std::function<void()> settled;
    // For tests and traces: after each turn of the loop (the work between two
    // waits), once per connection that read bytes in it, how many it read
    // (both directions together).
    std::function<void(std::size_t bytes)> turnRead;
};

class TcpProxyEngine {
public:
    TcpProxyEngine(TcpProxyConfig config, TcpProxyEvents events);
    ~TcpProxyEngine();  // stops the loop and closes every socket

    TcpProxyEngine(const TcpProxyEngine&) = delete;
    TcpProxyEngine& operator=(const TcpProxyEngine&) = delete;

    // Binds 127.0.0.1:port (0: an ephemeral port) and, best-effort, ::1 on the
    // same port, on the calling thread. Returns the error text when the
    // listener cannot be created; otherwise the loop starts accepting and
    // reports `listening`. Only one listener at a time.
    std::optional<std::string> listen(std::uint16_t port);

    // Closes the listeners (waits until the loop has let go of them; may be
    // called from the loop thread). Accepted connections keep running.
    void closeListener();

    // The port being listened on, 0 when none.
    std::uint16_t listeningPort() const { return m_listeningPort.load(); }
    // Connections open now (client side), and accepted so far.
    // Refused newcomers still lingering are not among them.
    std::size_t openConnections() const { return m_openConnections.load(); }
    std::uint64_t acceptedConnections() const { return m_acceptedConnections.load(); }

    bool onLoopThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    struct Conn;
    struct Dir;
    struct Handle;
    struct Loop;

    void ensureLoop();
    void post(std::function<void()> fn, bool wait);
    void run();

    TcpProxyConfig m_config;
    TcpProxyEvents m_events;
    Loop* m_loop = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_commands;
    std::atomic<std::uint16_t> m_listeningPort{0};
    std::atomic<std::size_t> m_openConnections{0};
    std::atomic<std::uint64_t> m_acceptedConnections{0};
};

}  // namespace vigil
