#include "sim/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iostream>
#include <random>
#include <thread>

namespace orvr::sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBacklog = 64;
// This also bounds how long stop waits for the server and connection threads to notice it.
constexpr int kSliceMs = 50;  // how long any wait runs before it looks at stop()
constexpr auto kIdleBound = std::chrono::seconds(60);  // a silent client is let go then
// A client that has sent more than this without a line feed is dropped without an answer.
constexpr std::size_t kMaxRequestBytes = 1 << 20;
// Larger than the 256000 bytes the model keeps a reply line within, so the oversize fault always
// exceeds that limit.
constexpr std::size_t kOversizeBytes = 256001;

// A fault setting and where its flapping or drawing has got to.
struct FaultSpec {
    // exchanges counts every request answered under this spec. The generator is shared through
    // shared_ptr so the Effective values handed out draw from the same seeded sequence.
    FaultMode mode;
    uint64_t exchanges = 0;
    std::shared_ptr<std::mt19937> random;  // Random's draws, and its garbage bytes

    FaultSpec() = default;
    explicit FaultSpec(const FaultMode& m)
        : mode(m), random(std::make_shared<std::mt19937>(m.seed)) {}
};

// How one exchange goes wrong, once flapping and drawing are decided.
struct Effective {
    Fault fault = Fault::None;
    int delayMs = 0;
    std::shared_ptr<std::mt19937> random;  // set when the garbage is to be drawn seeded
};

// Example for flap with period 3: exchanges 0 to 2 are clean, 3 to 5 get the inner fault, and 6 to
// 8 are clean again. Random first draws 0..99 against percent, then picks one entry of
// kRandomFaults.
Effective NextFault(FaultSpec& set) {
    const FaultMode& m = set.mode;
    const uint64_t n = set.exchanges++;
    switch (m.fault) {
        case Fault::Flap:
            if ((n / static_cast<uint64_t>(m.period)) % 2 == 1) {
                return {m.inner, m.innerDelayMs, nullptr};
            }
            return {};
        case Fault::Random: {
            std::uniform_int_distribution<int> hundred(0, 99);
            // Since the draw is 0..99, percent 0 never faults and percent 100 always does.
            if (hundred(*set.random) >= m.percent) {
                return {};
            }
            std::uniform_int_distribution<std::size_t> pick(0, std::size(kRandomFaults) - 1);
            return {kRandomFaults[pick(*set.random)], 0, set.random};
        }
        default:
            return {m.fault, m.delayMs, nullptr};
    }
}

bool IsListenFault(Fault f) {
    return f == Fault::Refuse || f == Fault::Silent;
}

// Removes one "\n" and then one "\r", so "ERR;\r\n", "ERR;\n" and "ERR;\r" all become "ERR;".
std::string StripLineEnd(std::string s) {
    if (!s.empty() && s.back() == '\n') {
        s.pop_back();
    }
    if (!s.empty() && s.back() == '\r') {
        s.pop_back();
    }
    return s;
}

}  // namespace

namespace {

// Maps each fault to its spec name, for FaultName and ParseFaultMode.
constexpr std::pair<Fault, const char*> kFaultNames[] = {
    {Fault::None, "none"},   {Fault::Refuse, "refuse"},     {Fault::Silent, "silent"},
    {Fault::Hang, "hang"},   {Fault::NoLf, "nolf"},         {Fault::Close, "close"},
    {Fault::Reset, "reset"}, {Fault::Oversize, "oversize"}, {Fault::Garbage, "garbage"},
    {Fault::Delay, "delay"}, {Fault::Flap, "flap"},         {Fault::Random, "random"},
};

// At most nine digits and nothing else, so stoi cannot overflow an int or throw.
bool ParseCount(const std::string& text, int& value, int lo, int hi) {
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoi(text);
    return value >= lo && value <= hi;
}

// The next ":"-separated field of text from pos; pos moves past it and its separator.
std::string NextField(const std::string& text, std::size_t& pos) {
    if (pos > text.size()) {
        return {};  // past the end: no field, and no more after it
    }
    const std::size_t end = text.find(':', pos);
    std::string field = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() + 1 : end + 1;
    return field;
}

}  // namespace

const char* FaultName(Fault fault) {
    for (const auto& [f, name] : kFaultNames) {
        if (f == fault) {
            return name;
        }
    }
    return "?";
}

// With rest set, the text after the parsed fields goes there; without it, any leftover fails the
// parse. Example: "close" parses, while "close:x" fails when rest is null.
bool ParseFaultMode(const std::string& text, FaultMode& mode, std::string* rest) {
    mode = {};
    std::size_t pos = 0;
    const std::string name = NextField(text, pos);
    bool known = false;
    for (const auto& [f, n] : kFaultNames) {
        if (name == n) {
            mode.fault = f;
            known = true;
        }
    }
    if (!known) {
        return false;
    }
    int value = 0;
    switch (mode.fault) {
        case Fault::Delay:
            // A delay needs its time, so the bare name is no fault.
            if (!ParseCount(NextField(text, pos), mode.delayMs, 0, 999999999)) {
                return false;
            }
            break;
        case Fault::Flap: {
            if (!ParseCount(NextField(text, pos), mode.period, 1, 999999999)) {
                return false;
            }
            FaultMode inner;
            std::string after;
            // The inner spec is parsed recursively with its own rest, so trailing text after it
            // can pass up. The inner fault may not be none, a listening fault, flap or random.
            if (pos > text.size() || !ParseFaultMode(text.substr(pos), inner, &after) ||
                inner.fault == Fault::None || IsListenFault(inner.fault) ||
                inner.fault == Fault::Flap || inner.fault == Fault::Random) {
                return false;
            }
            mode.inner = inner.fault;
            mode.innerDelayMs = inner.delayMs;
            if (rest) {
                *rest = after;
            } else if (!after.empty()) {
                return false;
            }
            return true;
        }
        case Fault::Random:
            if (!ParseCount(NextField(text, pos), mode.percent, 0, 100) ||
                !ParseCount(NextField(text, pos), value, 0, 999999999)) {
                return false;
            }
            mode.seed = static_cast<uint32_t>(value);
            break;
        default:
            break;
    }
    const std::string after = pos <= text.size() ? text.substr(pos) : std::string();
    if (rest) {
        *rest = after;
        return true;
    }
    // pos passes the end only when every field was consumed.
    return pos > text.size();
}

// Flap and random are refused because these two outputs cannot carry a period, an inner fault or a
// seed.
bool ParseFault(const std::string& text, Fault& fault, int& delayMs) {
    FaultMode mode;
    if (!ParseFaultMode(text, mode) || mode.fault == Fault::Flap || mode.fault == Fault::Random) {
        return false;
    }
    fault = mode.fault;
    delayMs = mode.delayMs;
    return true;
}

struct Server::Impl {
    explicit Impl(Model& m) : model(m) {}

    Model& model;

    // Shared with the test's thread, under mutex.
    mutable std::mutex mutex;
    std::condition_variable appliedCv;
    std::vector<std::string> log;
    bool echo = false;
    std::map<std::string, std::string> overrides;
    std::map<std::string, std::deque<std::string>> queued;
    FaultSpec allFault;
    std::map<std::string, FaultSpec> requestFaults;
    Fault listenFault = Fault::None;
    // setFault raises wanted; the server thread copies it into applied once the listening state is
    // in place, and awaitApplied waits for that.
    uint64_t wanted = 0;   // generation of the requested listening state
    uint64_t applied = 0;  // generation the server thread has put in place
    std::function<void(const std::string&)> hook;

    // Read by connection threads and Server accessors without taking the mutex.
    std::atomic<bool> stopping{false};
    std::atomic<int> open{0};
    std::atomic<uint16_t> port{0};
    bool running = false;
    std::thread thread;
    int wakeFd = -1;

    // Owned by the server thread while it runs.
    int listenFd = -1;
    sockaddr_in bound{};
    Fault appliedListen = Fault::None;
    bool reopenFailing = false;
    // Connections this process makes to fill its own accept queue under the silent fault.
    std::vector<int> fillers;
    struct Connection {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Connection> connections;

    // Adds to the eventfd counter so the server thread's poll returns early.
    void wake() {
        if (wakeFd >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof one);
        }
    }

    // Blocks the caller until the server thread has applied the listening state asked for.
    void awaitApplied(std::unique_lock<std::mutex>& lock) {
        // The generation is raised even when not running; listen then applies the current state
        // and sets applied to wanted. The wait is capped at five seconds and returns even if the
        // target has not been reached.
        const uint64_t target = ++wanted;
        if (!running) {
            return;  // listen() applies it when it starts
        }
        wake();
        appliedCv.wait_for(lock, std::chrono::seconds(5), [&] { return applied >= target; });
    }

    // Binds to bound, which listen has set to the actual port, so a reopen after refuse comes back
    // on the same port; SO_REUSEADDR allows the rebind.
    bool openListener() {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 ||
            ::listen(fd, kBacklog) != 0) {
            ::close(fd);
            return false;
        }
        listenFd = fd;
        return true;
    }

    void closeFillers() {
        for (const int fd : fillers) {
            ::close(fd);
        }
        fillers.clear();
    }

    // A listener that stops accepting, with an accept queue shrunk to its minimum and
    // filled by connections of our own: the kernel then drops further SYNs, so a
    // client's connect times out while the port stays the reported one.
    void fillAcceptQueue() {
        ::listen(listenFd, 0);
        // A wildcard address cannot be a connect target, so the fillers connect over loopback.
        sockaddr_in target = bound;
        if (target.sin_addr.s_addr == htonl(INADDR_ANY)) {
            target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        }
        // Up to 32 fillers. The first connect that does not complete within 100 ms is taken as a
        // full queue; getting through all 32 means it never filled.
        for (int i = 0; i < 32; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                return;
            }
            bool done =
                ::connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0;
            if (!done && errno == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                int err = 0;
                socklen_t len = sizeof err;
                done = ::poll(&p, 1, 100) > 0 &&
                       ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
            }
            if (!done) {
                ::close(fd);  // this attempt found the queue full
                return;
            }
            fillers.push_back(fd);
        }
        std::cerr << "orv-sim: could not fill the accept queue; connects may still succeed\n";
    }

    // Refuse closes the listener so connects are refused. Otherwise the listener is reopened if
    // needed; silent fills the accept queue only on entering that state, and none restores the
    // backlog and drops the fillers.
    void applyListen(Fault target) {
        if (target == Fault::Refuse) {
            closeFillers();
            if (listenFd >= 0) {
                ::close(listenFd);
                listenFd = -1;
            }
        } else {
            if (listenFd < 0 && !openListener()) {
                // Retried on every round until it works; said once.
                if (!reopenFailing) {
                    std::cerr << "orv-sim: cannot listen again on port " << port.load() << ": "
                              << std::strerror(errno) << "\n";
                }
                reopenFailing = true;
            } else {
                reopenFailing = false;
            }
            if (listenFd >= 0) {
                if (target == Fault::Silent) {
                    if (appliedListen != Fault::Silent) {
                        fillAcceptQueue();
                    }
                } else {
                    ::listen(listenFd, kBacklog);
                    closeFillers();
                }
            }
        }
        appliedListen = target;
    }

    void applyPending() {
        uint64_t target = 0;
        Fault fault = Fault::None;
        {
            std::lock_guard lock(mutex);
            // Returns early unless a new generation is wanted or the listener ought to be open but
            // is not, which retries a failed reopen every round.
            if (applied >= wanted && !(appliedListen != Fault::Refuse && listenFd < 0)) {
                return;
            }
            target = wanted;
            fault = listenFault;
        }
        // Runs without the mutex: listenFd, fillers and appliedListen belong to the server thread.
        applyListen(fault);
        {
            std::lock_guard lock(mutex);
            applied = target;
        }
        appliedCv.notify_all();
    }

    // Joins connection threads that have finished, so connections does not grow with every client.
    void reap() {
        for (auto it = connections.begin(); it != connections.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Each round applies any pending listening state, reaps finished connections, then polls for
    // up to one slice. The listener is polled only with no listening fault, so under silent
    // nothing is accepted and the filled queue stays full.
    void run() {
        while (!stopping.load()) {
            applyPending();
            reap();
            pollfd fds[2] = {{wakeFd, POLLIN, 0}, {listenFd, POLLIN, 0}};
            const bool accepting = appliedListen == Fault::None && listenFd >= 0;
            if (::poll(fds, accepting ? 2 : 1, kSliceMs) <= 0) {
                continue;
            }
            if (fds[0].revents & POLLIN) {
                uint64_t count = 0;
                // Draining the counter keeps the eventfd from staying readable.
                [[maybe_unused]] const ssize_t n = ::read(wakeFd, &count, sizeof count);
            }
            if (accepting && (fds[1].revents & POLLIN)) {
                const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd >= 0) {
                    // Counted before the thread starts; serve subtracts it when the connection is
                    // closed.
                    open.fetch_add(1);
                    auto done = std::make_shared<std::atomic<bool>>(false);
                    connections.push_back({std::thread([this, fd, done] {
                                               serve(fd);
                                               done->store(true);
                                           }),
                                           done});
                }
            }
        }
        // Each connection thread ends within about a slice once stopping is set, since every wait
        // checks it.
        for (auto& c : connections) {
            c.thread.join();
        }
        connections.clear();
        closeFillers();
        if (listenFd >= 0) {
            ::close(listenFd);
            listenFd = -1;
        }
    }

    // Waits up to one slice for events; false once the server stops.
    bool waitSlice(int fd, short events, short& revents) {
        // revents is 0 on timeout or poll failure; the caller separates those from readiness.
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, kSliceMs);
        revents = r > 0 ? p.revents : 0;
        return !stopping.load();
    }

    // Sends without blocking and waits a slice whenever the socket is full. Gives up on a hard
    // error, on stop, or after kIdleBound with no progress.
    bool sendAll(int fd, const std::string& data) {
        std::size_t sent = 0;
        auto last = Clock::now();
        while (sent < data.size()) {
            const ssize_t n =
                ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
                last = Clock::now();
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return false;  // the client went away; nothing more to say
            }
            short revents = 0;
            if (!waitSlice(fd, POLLOUT, revents) || Clock::now() - last > kIdleBound) {
                return false;
            }
        }
        return true;
    }

    // Reads and discards until the client closes, the bound passes or the server stops.
    void awaitClientClose(int fd) {
        // Discards anything received; the idle bound restarts on every chunk that arrives.
        char buf[4096];
        auto last = Clock::now();
        for (;;) {
            short revents = 0;
            if (!waitSlice(fd, POLLIN, revents)) {
                return;
            }
            if (revents == 0) {
                if (Clock::now() - last > kIdleBound) {
                    return;
                }
                continue;
            }
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                return;
            }
            last = Clock::now();
        }
    }

    // The request line without its line end; false when none arrived.
    bool readRequest(int fd, std::string& request) {
        std::string buf;
        char chunk[4096];
        auto last = Clock::now();
        for (;;) {
            short revents = 0;
            if (!waitSlice(fd, POLLIN, revents)) {
                return false;
            }
            if (revents == 0) {
                if (Clock::now() - last > kIdleBound) {
                    return false;
                }
                continue;
            }
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                return false;
            }
            // Only EAGAIN, EWOULDBLOCK or EINTR reach here; the read is simply retried.
            if (n < 0) {
                continue;
            }
            last = Clock::now();
            buf.append(chunk, static_cast<std::size_t>(n));
            const auto lf = buf.find('\n');
            if (lf != std::string::npos) {
                request = StripLineEnd(buf.substr(0, lf + 1));
                return true;
            }
            if (buf.size() > kMaxRequestBytes) {
                return false;
            }
        }
    }

    // Sleeps in slices so a long delay fault does not hold up stop.
    void pause(int ms) {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (!stopping.load() && Clock::now() < until) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            std::this_thread::sleep_for(
                std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(kSliceMs)));
        }
    }

    // One request per connection; the socket is closed after the answer.
    void serve(int fd) {
        std::string request;
        if (readRequest(fd, request)) {
            answer(fd, request);
        }
        ::close(fd);
        open.fetch_sub(1);
    }

    // The log entry, fault decision and canned reply are all taken under the mutex in one step.
    // The hook runs after it is released, so it can call Server setters without deadlocking on the
    // mutex.
    void answer(int fd, const std::string& request) {
        Effective fault;
        std::string raw;
        bool haveRaw = false;
        std::function<void(const std::string&)> hookCopy;
        {
            std::lock_guard lock(mutex);
            log.push_back(request);
            if (echo) {
                std::cout << request << std::endl;
            }
            const auto f = requestFaults.find(request);
            // A fault set for this exact request takes precedence over the global one, and the
            // spec chosen advances its exchange count.
            fault = NextFault(f != requestFaults.end() ? f->second : allFault);
            // A queued reply is used up before any override applies; once the queue is empty, the
            // override or the model answers.
            if (auto q = queued.find(request); q != queued.end() && !q->second.empty()) {
                raw = std::move(q->second.front());
                q->second.pop_front();
                haveRaw = true;
            } else if (auto o = overrides.find(request); o != overrides.end()) {
                raw = o->second;
                haveRaw = true;
            }
            hookCopy = hook;
        }
        if (hookCopy) {
            hookCopy(request);
        }
        // The model always hears the request, so its state follows even a faulty answer.
        std::string modelReply;
        try {
            modelReply = model.respond(request);
        } catch (const std::exception& e) {
            std::cerr << "orv-sim: model failed on '" << request << "': " << e.what() << "\n";
            modelReply = "ERR;";
        }
        if (!haveRaw) {
            raw = modelReply + "\r\n";
        }
        const std::string line = StripLineEnd(raw);
        // Half of the line for close and reset: "ERR;" gives "ER", a one-character line is sent
        // whole, and an empty line stays empty.
        const std::string half = line.substr(0, line.size() / 2 ? line.size() / 2 : line.size());

        switch (fault.fault) {
            case Fault::None:
            // These send the reply unchanged; listing them makes the switch cover every fault
            // value.
            case Fault::Refuse:
            case Fault::Silent:
            case Fault::Flap:
            case Fault::Random:
                sendAll(fd, raw);
                break;
            case Fault::Delay:
                pause(fault.delayMs);
                sendAll(fd, raw);
                break;
            // Nothing is sent; awaitClientClose then holds the connection open until the client
            // closes, the idle bound passes or the server stops.
            case Fault::Hang:
                break;
            case Fault::NoLf:
                sendAll(fd, line);
                break;
            case Fault::Close:
                sendAll(fd, half);
                ::shutdown(fd, SHUT_WR);
                return;
            case Fault::Reset: {
                sendAll(fd, half);
                // A zero linger makes the close in serve send RST instead of FIN.
                const linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                return;
            }
            case Fault::Oversize:
                // The model's or canned reply is replaced by the oversized line.
                sendAll(fd, std::string(kOversizeBytes, 'X') + "\r\n");
                break;
            case Fault::Garbage: {
                // Each connection thread has its own unseeded generator. A seeded generator is
                // shared across connections, so it is drawn under the mutex, the same one under
                // which NextFault draws from it.
                thread_local std::mt19937 unseeded{std::random_device{}()};
                std::uniform_int_distribution<int> byte(0, 255);
                std::string junk;
                std::unique_lock seeded(mutex, std::defer_lock);
                if (fault.random) {
                    seeded.lock();  // a seeded run draws its bytes from its one sequence
                }
                std::mt19937& random = fault.random ? *fault.random : unseeded;
                while (junk.size() < 64) {
                    const char c = static_cast<char>(byte(random));
                    // CR and LF are excluded, so the only line end is the one appended.
                    if (c != '\n' && c != '\r') {
                        junk.push_back(c);
                    }
                }
                if (seeded.owns_lock()) {
                    seeded.unlock();
                }
                sendAll(fd, junk + "\r\n");
                break;
            }
        }
        awaitClientClose(fd);
    }
};

// Impl refers to the Model this server owns.
Server::Server(Options options)
    : model_(std::make_unique<Model>(std::move(options))), d_(std::make_unique<Impl>(*model_)) {}

Server::~Server() {
    stop();
}

// Stops a running server first. An empty address with AI_PASSIVE binds the wildcard; port 0 lets
// the kernel choose, and the chosen port is read back below.
bool Server::listen(const std::string& address, uint16_t port) {
    stop();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(address.empty() ? nullptr : address.c_str(), service.c_str(), &hints,
                      &found) != 0 ||
        !found) {
        return false;
    }
    // Only the first IPv4 result is used.
    std::memcpy(&d_->bound, found->ai_addr, sizeof d_->bound);
    ::freeaddrinfo(found);
    if (!d_->openListener()) {
        return false;
    }
    sockaddr_in actual{};
    socklen_t len = sizeof actual;
    ::getsockname(d_->listenFd, reinterpret_cast<sockaddr*>(&actual), &len);
    d_->bound.sin_port = actual.sin_port;  // a re-listen after "refuse" takes the same port
    d_->port.store(ntohs(actual.sin_port));

    d_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    d_->appliedListen = Fault::None;
    {
        std::lock_guard lock(d_->mutex);
        // Applies any listening fault set while stopped, before the thread starts, and marks every
        // wanted generation as applied.
        d_->applyListen(d_->listenFault);
        d_->applied = d_->wanted;
        d_->running = true;
    }
    d_->stopping.store(false);
    d_->thread = std::thread([this] { d_->run(); });
    return true;
}

// Clearing running under the mutex makes a second stop return at once. Joining the server thread
// also joins every connection thread.
void Server::stop() {
    {
        std::lock_guard lock(d_->mutex);
        if (!d_->running) {
            return;
        }
        d_->running = false;
    }
    d_->stopping.store(true);
    d_->wake();
    d_->thread.join();
    ::close(d_->wakeFd);
    d_->wakeFd = -1;
    d_->appliedCv.notify_all();
}

uint16_t Server::port() const {
    return d_->port.load();
}

std::vector<std::string> Server::log() const {
    std::lock_guard lock(d_->mutex);
    return d_->log;
}

void Server::clearLog() {
    std::lock_guard lock(d_->mutex);
    d_->log.clear();
}

void Server::setEcho(bool on) {
    std::lock_guard lock(d_->mutex);
    d_->echo = on;
}

// The raw reply is sent as given, line end included, for every matching request; the model still
// hears the request.
void Server::setOverride(const std::string& request, std::string rawReply) {
    std::lock_guard lock(d_->mutex);
    d_->overrides[request] = std::move(rawReply);
}

// Each matching request takes the next entry in order; after the last one, an override or the
// model answers.
void Server::queueReplies(const std::string& request, std::vector<std::string> rawReplies) {
    std::lock_guard lock(d_->mutex);
    auto& queue = d_->queued[request];
    for (auto& r : rawReplies) {
        queue.push_back(std::move(r));
    }
}

void Server::clearOverrides() {
    std::lock_guard lock(d_->mutex);
    d_->overrides.clear();
    d_->queued.clear();
}

void Server::setFault(Fault fault, const std::string& request, int delayMs) {
    FaultMode mode;
    mode.fault = fault;
    mode.delayMs = delayMs;
    setFault(mode, request);
}

// A listening fault blocks until the server thread has applied it. Any other fault is stored for
// one request (none removes that entry) or for all requests; a fresh FaultSpec restarts the
// exchange count and reseeds the generator.
void Server::setFault(const FaultMode& mode, const std::string& request) {
    std::unique_lock lock(d_->mutex);
    const Fault fault = mode.fault;
    if (IsListenFault(fault)) {
        d_->listenFault = fault;
        d_->awaitApplied(lock);
        return;
    }
    if (!request.empty()) {
        if (fault == Fault::None) {
            d_->requestFaults.erase(request);
        } else {
            d_->requestFaults[request] = FaultSpec(mode);
        }
        return;
    }
    d_->allFault = FaultSpec(mode);
    // Setting none for all requests also lifts a listening fault and waits for that to be applied.
    if (fault == Fault::None && d_->listenFault != Fault::None) {
        d_->listenFault = Fault::None;
        d_->awaitApplied(lock);
    }
}

// Clears all per-request and global faults, and waits only when a listening fault has to be
// lifted.
void Server::clearFaults() {
    std::unique_lock lock(d_->mutex);
    d_->allFault = {};
    d_->requestFaults.clear();
    if (d_->listenFault != Fault::None) {
        d_->listenFault = Fault::None;
        d_->awaitApplied(lock);
    }
}

// Called from connection threads, outside the mutex, before the model answers.
void Server::setRequestHook(std::function<void(const std::string& request)> hook) {
    std::lock_guard lock(d_->mutex);
    d_->hook = std::move(hook);
}

int Server::openConnections() const {
    return d_->open.load();
}

}  // namespace orvr::sim
