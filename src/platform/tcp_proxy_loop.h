#pragma once
// The relay engine's loop object, shared by its parts (not for other users):
// - tcp_proxy_engine.cpp: the public face, the thread and the loop itself;
// - tcp_proxy_accept.cpp: accepting, making room at the cap, refusing;
// - tcp_proxy_pump.cpp: the first read, the upstream connect, pumping bytes,
//   salvage after a failure, the failsafe reply and lingering closes;
// - tcp_proxy_timeouts.cpp: timers, request heads, what the sockets handed
//   on and what the loop waits for.
#include <sys/epoll.h>

#include <chrono>
#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/connection_progress.h"
#include "platform/reader_tally.h"
#include "platform/tcp_peer_reads.h"
#include "platform/tcp_proxy_engine.h"

namespace vigil {

// What an epoll registration points at.
struct TcpProxyEngine::Handle {
    enum Kind { Wake, Listener, Client, Upstream } kind;
    Conn* conn = nullptr;
    int fd = -1;  // listeners only
};

// One direction of a connection.
struct TcpProxyEngine::Dir {
    std::string pending;  // at most one chunk waiting for the destination
    std::size_t offset = 0;
    bool ended = false;   // the source reported end of stream
    bool shut = false;    // the destination's writing side is shut down

    bool hasPending() const { return offset < pending.size(); }
    void release() {
        std::string().swap(pending);
        offset = 0;
    }
};

struct TcpProxyEngine::Conn {
    using Clock = std::chrono::steady_clock;
    enum Phase {
        FirstRead,   // waiting for the client's first bytes
        Connecting,  // the upstream connect is under way
        Pumping,     // bytes flow both ways
        Salvage,     // one side failed: what it still holds goes to the other side
        Resetting,   // the server reset: the client is reset once it has acknowledged every byte
        Failsafe,    // the failsafe (or limit) reply is being sent
        Draining,    // the client is shut for writing; its bytes are dropped until it ends
    };
    struct Side {
        int fd = -1;
        bool readable = false;
        bool writable = false;
        std::uint64_t sent = 0;      // bytes written to this side's socket
        std::uint64_t received = 0;  // bytes read from it
        // At the last look: what it had acknowledged of what was written to
        // it, and what had been written.
        std::uint64_t ackedAtLook = 0;
        std::uint64_t sentAtLook = 0;
    };

    Conn(Clock::time_point acceptedAt, std::chrono::milliseconds stallWindow)
        : acceptedAt(acceptedAt), progress(acceptedAt, stallWindow) {}

    Handle clientHandle{Handle::Client, this};
    Handle upstreamHandle{Handle::Upstream, this};
    Side client;
    Side upstream;
    Phase phase = FirstRead;
    Dir toUpstream;    // client -> upstream
    Dir toClient;      // upstream -> client
    bool firstPending = false;  // the first chunk is not yet fully sent
    bool hasTimer = false;
    Clock::time_point deadline;
    std::list<Conn*>::iterator connAt;  // its place in the loop's connections
    bool queued = false;  // waits in the loop's ready list
    std::uint64_t turn = 0;     // the loop turn `turnRead` belongs to
    std::size_t turnRead = 0;   // bytes read in that turn, both directions
    bool dead = false;
    bool refused = false;       // a newcomer at the cap, given the limit reply (holds no slot)
    bool brokenIsClient = false;  // Salvage: the side that failed
    bool serverReset = false;     // the upstream's end was a reset, not an end of stream
    int ackPolls = 0;             // Resetting: looks at the client's acknowledgements so far
    Clock::time_point acceptedAt;
    ConnectionProgress progress;  // what the bytes so far amount to, for the slot rule
    // Its owed request head, as listed in the loop's heads (oldest first).
    bool headListed = false;
    std::uint64_t listedHead = 0;
    std::list<Conn*>::iterator headAt;
    // What the client has taken of a held answer, look by look (see
    // Loop::lookAtSockets); starts afresh each time an answer is held.
    ReaderTally taken;
    bool endsKnown = false;
    TcpEndpoints ends;
};

struct TcpProxyEngine::Loop {
    using Clock = std::chrono::steady_clock;

    explicit Loop(TcpProxyEngine& engine);
    ~Loop();  // closes every socket

    // ------------------------------------------- the turn (tcp_proxy_engine.cpp)
    void settle();            // hands gathered events to the host
    int wait();               // waits for events or the next deadline; <0: the loop ends
    void dispatch(const epoll_event& ev);
    void runCommands();
    void continueQueued();    // connections that used up their budget last turn
    void endTurn();           // traces, the dead, memory trimming

    // ------------------------------- accepting and refusing (tcp_proxy_accept.cpp)
    void listenerEvent(Handle* h, std::uint32_t ev);
    void acceptFrom(Handle* h);
    void dropWithSpare(Handle* h);     // out of descriptors
    void admit(int fd);                // a new connection takes a slot
    bool makeRoom();                   // at the cap: frees a slot, or false
    void refuse(int fd);

    // ------------------------------------ pumping and closing (tcp_proxy_pump.cpp)
    void connEvent(Handle* h, std::uint32_t ev);
    void progress(Conn* c);
    void firstRead(Conn* c);
    void startUpstream(Conn* c);
    void upstreamEvent(Conn* c);
    void upstreamUnavailable(Conn* c, int err);
    void pump(Conn* c);
    // One direction's step of the pump: false when the connection broke.
    bool pumpDirection(Conn* c, bool fromClient, std::size_t& moved, bool& progressed);
    void watchBytes(Conn* c, bool fromClient, const char* p, std::size_t n);
    void noteHeld(Conn* c);            // tells the slot rule what the relay holds
    void breakSide(Conn* c, bool brokenIsClient);
    void serverGone(Conn* c);          // the server ended: the client lingers, then closes
    void salvage(Conn* c);
    void awaitAcks(Conn* c);           // Resetting: the client's reset waits for its acknowledgements
    void resetClient(Conn* c);
    void sendFailsafe(Conn* c);
    // Reads and drops; false once closed or out of budget.
    bool drain(Conn* c, Conn::Side& side, bool closeAtEnd = true);
    void lingerClose(Conn* c);
    void closeConn(Conn* c);
    bool registerFd(int fd, Handle* h);
    int sendSome(Conn::Side& to, const char* p, std::size_t n, std::size_t& sent);
    int flush(Dir& d, Conn::Side& to, std::size_t& moved);
    int forward(Dir& d, Conn::Side& to, std::size_t n);
    std::size_t budgetLeft(Conn* c) const;
    void countRead(Conn* c, std::size_t n);
    void requeue(Conn* c);

    // ----------------------------------------------- time-outs (tcp_proxy_timeouts.cpp)
    void setTimer(Conn* c, Clock::time_point when);
    void clearTimer(Conn* c);
    void syncHead(Conn* c);            // lists or unlists its owed head
    void unlistHead(Conn* c);
    int waitMs() const;                // until the next deadline; -1: none
    void expire();                     // heads, timers, what the sockets handed on
    void expireHeads();
    void expireTimers();
    void queuesToLook();               // bytes were written: the next look asks what went on
    void lookAtSockets();

    TcpProxyEngine& engine;
    const TcpProxyConfig& config;
    const TcpProxyEvents& events;
    const ProgressLimits limits;
    const std::size_t turnBudget;
    const Clock::duration lookEvery;  // a tenth of the stall window

    int epfd = -1;
    int wakefd = -1;
    int sparefd = -1;
    Handle wakeHandle{Handle::Wake};
    Handle listen4{Handle::Listener, nullptr, -1};
    Handle listen6{Handle::Listener, nullptr, -1};
    std::list<Conn*> conns;         // in the order they were accepted (oldest first)
    std::list<Conn*> heads;         // owed request heads, oldest first
    std::set<std::pair<Clock::time_point, Conn*>> timers;
    std::vector<Conn*> ready;
    std::vector<Conn*> again;  // the ready list taken over by the turn under way
    std::vector<Conn*> graveyard;
    std::vector<char> scratch;
    std::vector<epoll_event> fired;
    bool quit = false;
    std::size_t refusing = 0;       // refused newcomers still lingering
    std::size_t answersHeld = 0;    // connections holding answer bytes for their client
    bool unacked = false;           // bytes were written that no look has seen acknowledged
    Clock::time_point nextLook;     // of lookAtSockets
    TcpPeerReads peerReads;
    Clock::time_point now;          // taken once a turn, after the wait
    std::uint64_t turn = 1;         // counts the loop's waits
    std::vector<Conn*> traced;      // connections that read in this turn (when traced)
    bool toSettle = false;  // an accepted or firstChunk event since the last wait
    // Once the last connection has closed and none came for a while, the
    // memory they used is handed back to the system.
    bool trimPending = false;
    Clock::time_point trimAt;
};

}  // namespace vigil
