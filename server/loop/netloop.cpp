#include "server/loop/netloop.h"

#include "server/loop/web.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "server/loop/proxyproto.h"

namespace qm::server {

namespace {

using Clock = std::chrono::steady_clock;

// A client that sends no more for this long has sent its whole request
// (clients that do not shut down their sending side).
constexpr auto kQuietEnd = std::chrono::milliseconds(200);
// What is left of an oversized request is read and dropped for this long.
constexpr auto kDiscardTime = std::chrono::seconds(1);
constexpr auto kSweepEvery = std::chrono::milliseconds(50);
// Notices waiting for a page to take the ones before; past this, new ones
// are dropped.
constexpr size_t kMostNoticesQueued = 16;
// A file of the web port may take this long to send: the game's are megabytes.
constexpr auto kFileSendTime = std::chrono::seconds(60);
// A reply looks whether its group was lost as soon as the group settles (a
// held one) or its worker is done (one sent at once): far sooner than this.
constexpr auto kLostKept = std::chrono::seconds(60);

// Loops wait on listening sockets shared by a few of them, each woken alone
// (EPOLLEXCLUSIVE), so that a new connection goes to a loop that is free;
// sockets of their own per loop would queue it behind a busy loop while
// others idle, and one socket for all has them queue for its lock. The
// sockets of a port share it through SO_REUSEPORT (the system spreads new
// connections over them); a probe without it first makes sure no other
// process holds the port, since that one would silently take a share.
int listenOn(const std::string& host, int port, int& actualPort, bool shared, bool probe = false) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
    throw std::runtime_error("cannot resolve host " + host);
  int fd = socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (fd >= 0 && shared && !probe) setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  if (fd < 0 || bind(fd, found->ai_addr, found->ai_addrlen) != 0 || (!probe && listen(fd, SOMAXCONN) != 0)) {
    std::string why = std::strerror(errno);
    if (fd >= 0) close(fd);
    freeaddrinfo(found);
    throw std::runtime_error("cannot listen on " + host + ":" + service + ": " + why);
  }
  freeaddrinfo(found);
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  actualPort = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port
                                                : reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  return fd;
}

bool isLoopback(const sockaddr_storage& addr) {
  if (addr.ss_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in&>(addr).sin_addr.s_addr) >> 24) == 127;
  if (addr.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127;
  }
  return false;
}

// An IPv4 client on an IPv6 socket reads as its IPv4 address.
std::string addressText(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(addr).sin_addr, text, sizeof text);
  } else if (addr.ss_family == AF_INET6) {
    const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&a)) inet_ntop(AF_INET, a.s6_addr + 12, text, sizeof text);
    else inet_ntop(AF_INET6, &a, text, sizeof text);
  }
  return text;
}

// The address block a client's connections count against (see Peer).
std::string blockOf(const sockaddr_storage& addr, const std::string& address) {
  if (addr.ss_family != AF_INET6) return address;
  in6_addr a = reinterpret_cast<const sockaddr_in6&>(addr).sin6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&a)) return address;
  std::fill(a.s6_addr + 8, a.s6_addr + 16, 0);
  char text[INET6_ADDRSTRLEN] = "";
  inet_ntop(AF_INET6, &a, text, sizeof text);
  return std::string(text) + "/64";
}

// A WebSocket acts only for the players signed in on it, so one on /word
// takes the game's sign-in requests too: its chat acts for them.
Channel messageChannel(Channel socket, std::string_view message) {
  if (socket != Channel::word) return socket;
  const RequestForm* form = parseRequest(Channel::game, message).form;
  return form && (form->name == Req::signIn || form->name == Req::signInCheck) ? Channel::game : socket;
}

// A client's header as the log may show it: printable and short.
std::string printable(std::string_view text) {
  std::string out(text.substr(0, 80));
  for (char& ch : out)
    if (ch < 32 || ch > 126) ch = '?';
  return out.empty() ? "(none)" : out;
}

}  // namespace

// One thread's event loop, like a small event library's: each event has its
// handler (a new connection, a readable or a writable one, replies handed
// over by workers, groups settled), and beforeSleep runs when no event is
// waiting. The connections it holds are its own; other threads reach it
// only through handOff and groupsSettled.
class NetLoop::Loop {
 public:
  Loop(NetLoop& net, size_t index);
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  void start() {
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "qm-loop");
      run();
    });
  }
  void join() { thread_.join(); }
  // A job whose reply this loop finishes. Any thread.
  void handOff(Job job);
  // Commit groups have settled: wakes the loop if it holds replies. Any thread.
  void wakeIfHolding();
  // A notice (a whole frame) for the page on descriptor fd, if it is
  // still that session's. Any thread.
  void handOffNotice(int fd, std::shared_ptr<WebSession> session, std::string frame);
  // Wakes the loop to look at the server's stage.
  void wake() { wakeUp(notify_); }

 private:
  struct Conn {
    // Where a connection is in its life. Reading stages, in order: a
    // balancer's begins with Header, every one then Opening, a TLS one
    // TlsOpening, and then it reads a request of the game or word port
    // (Request) or of the web port (Http); the web port's may become a
    // WebSocket, which reads message after message.
    enum class Stage {
      Header,      // a balancer's, until its PROXY header is read
      Opening,     // its first byte is not yet looked at: TLS or plain
      TlsOpening,  // its TLS handshake is under way
      Request,
      Http,
      WebSocket,
      // A WebSocket's message is being answered: its reply is not here yet,
      // or waits as a Held or a Delayed one does; the socket reads nothing.
      Answering,
      Held,              // the reply waits for its commit group to be durable
      Delayed,           // the reply waits for its time (Sending::notBefore)
      Writing,           // the connection's last bytes go out; then it closes
      WebSocketWriting,  // a WebSocket's bytes go out; then it reads again
      Discarding,        // the rest of an oversized request is read and dropped
    } stage = Stage::Opening;
    int fd = -1;
    std::unique_ptr<TlsStream> tls;  // over the socket, once the first byte asked for it
    // Whose requests it carries: its port's; on the web port none until a
    // WebSocket opens, whose path names them.
    std::optional<Channel> channel;
    Peer peer;
    std::string request;  // as read so far
    Clock::time_point started, lastRead;
    Sending out;
    Clock::time_point deadline;  // of the reply, or of the discarding
    bool watched = false;        // in the epoll set
    uint32_t events = 0;         // watched for
    web::Message message;
    std::shared_ptr<WebSession> session;  // a WebSocket's players
    // A page that takes notices: those waiting for the socket, each a
    // frame sent between replies, and whether the one being sent is the
    // loop's own (a notice or a ping), which leaves the idle time running.
    bool notices = false;
    std::deque<std::string> pushes;
    bool ownFrame = false;
    Clock::time_point pinged;
  };

  using Stage = Conn::Stage;
  static bool reading(Stage stage) { return stage <= Stage::WebSocket; }
  // The stage a connection reads its first request in, once it is open.
  static Stage firstRequest(const Conn& c) { return c.channel ? Stage::Request : Stage::Http; }
  // This loop's socket of a port, and whose requests its connections carry.
  struct Listening {
    int fd;
    std::optional<Channel> channel;  // none: the web port's
  };

  void run();
  // Waits for events (at most timeoutMs) and handles them; sweeps when due.
  void pump(int timeoutMs);
  void beforeSleep();
  // One connection a wake-up: the rest are for loops that are free now
  // (the listener stays readable and wakes the next).
  void accept(const Listening& listening);
  void readable(Conn& c);
  // The rest of an oversized request, read and dropped until the client's end.
  void discard(Conn& c);
  // Takes a balancer's PROXY header off the connection and the client it
  // names as the peer; false when the connection is dropped or needs more.
  bool takeHeader(Conn& c);
  // Looks at the first byte, once it is there: whether to read on (with
  // TLS or plain), wait for it, or drop a plain client where only TLS is
  // spoken. Nothing is read before it: a byte read plain is lost to TLS.
  enum class Opening { Read, Wait, Refuse };
  Opening open(Conn& c);
  void readTls(Conn& c);
  // Sends more of a reply; a finished one closes, or discards the rest of an
  // oversized request first (closing with unread bytes would reset the
  // connection and lose the reply).
  void writable(Conn& c);
  // The request is read: answered here, or handed to a pool.
  void requestRead(Conn& c, bool oversized);
  // The web port: the HTTP request, then the WebSocket's frames.
  void webRead(Conn& c, bool ended);
  void frames(Conn& c);
  // A WebSocket's message is a request, answered like any other.
  void messageRead(Conn& c, std::string message);
  // Sends bytes of the loop's own (a file, the handshake, a control frame);
  // a WebSocket kept open reads again once they have gone.
  void send(Conn& c, std::string bytes, bool keepOpen);
  void closeWebSocket(Conn& c, uint16_t code);
  // A WebSocket's reply has gone: the next request may come.
  void readAgain(Conn& c);
  // A frame of the loop's own for a page, sent once the socket is free.
  void push(Conn& c, std::string frame);
  void sendPush(Conn& c);
  // A job's reply to finish here: held until its group is durable, or sent.
  void finish(Job job);
  void hold(Conn& c);
  // Sends the held replies whose group has settled.
  void sendHeld();
  void delay(Conn& c);
  // Sends the delayed replies whose time has come, and sets the timer for the next.
  void sendDue();
  void setTimer();
  void finishHandOffs();
  // A reply of the service whose group has settled goes out once its time
  // has come; a WebSocket's as a message.
  void startReply(Conn& c);
  // Most replies fit the socket at once; only the rest wait for it.
  void startWriting(Conn& c, Stage writing);
  void startDiscarding(Conn& c);
  // Requests quiet for long enough are whole; connections past their deadline go.
  void sweep(Clock::time_point now);
  void watch(Conn& c, uint32_t events);
  void unwatch(Conn& c);
  void drop(Conn& c);
  template <typename Pred>
  void dropAll(Pred pred);

  NetLoop& net_;
  const size_t index_;
  int epoll_ = -1;
  int notify_ = -1;  // hand-offs, settled groups, the server's stage
  int timer_ = -1;   // the first delayed reply's time
  std::vector<Listening> listening_;  // of each port
  std::unordered_map<int, Conn> conns_;  // by descriptor
  std::multimap<uint64_t, int> held_;    // by group
  std::multimap<Clock::time_point, int> delayed_;  // by time
  // Replies held here or handed over to wait here, seen by other threads:
  // settled() wakes only loops that hold one.
  std::atomic<size_t> holding_{0};
  size_t pendingBytes_ = 0;  // of replies not yet taken
  Clock::time_point lastSweep_ = Clock::now();
  std::mutex handOffMutex_;
  std::vector<Job> handOffs_;
  struct NoticeOut {
    int fd;
    std::shared_ptr<WebSession> session;
    std::string frame;
  };
  std::vector<NoticeOut> notices_;
  bool wakePending_ = false;  // a wake-up for the hand-offs is on its way
  std::thread thread_;
};

NetLoop::Loop::Loop(NetLoop& net, size_t index) : net_(net), index_(index) {
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  notify_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);  // steady_clock's
  if (epoll_ < 0 || notify_ < 0 || timer_ < 0) {
    for (int fd : {epoll_, notify_, timer_})
      if (fd >= 0) close(fd);
    throw std::runtime_error(std::string("cannot make an event loop: ") + std::strerror(errno));
  }
  for (int fd : {notify_, timer_}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev);
  }
}

NetLoop::Loop::~Loop() {
  close(timer_);
  close(notify_);
  close(epoll_);
}

void NetLoop::Loop::handOff(Job job) {
  // A reply that waits for its group needs the loop only once the group has
  // settled: counted as held first, so that either settled() sees it and
  // wakes the loop, or this sees the group settled.
  const uint64_t group = job.out.group;
  if (group != 0) ++holding_;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(handOffMutex_);
    handOffs_.push_back(std::move(job));
    // The loop takes all it was handed at once; one wake-up is enough.
    wake = !wakePending_ && (group == 0 || net_.isSettled(group));
    wakePending_ = wakePending_ || wake;
  }
  if (wake) wakeUp(notify_);
}

void NetLoop::Loop::handOffNotice(int fd, std::shared_ptr<WebSession> session, std::string frame) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(handOffMutex_);
    notices_.push_back({fd, std::move(session), std::move(frame)});
    wake = !wakePending_;
    wakePending_ = true;
  }
  if (wake) wakeUp(notify_);
}

void NetLoop::Loop::wakeIfHolding() {
  // A loop that starts to hold a reply after this looks at settledUpTo_ itself.
  if (holding_ > 0) wakeUp(notify_);
}

void NetLoop::Loop::run() {
  // The ports come in the order of Channel, then the web port's.
  constexpr std::array<Channel, 2> kPortChannels{Channel::game, Channel::word};
  listening_.clear();
  for (size_t k = 0; k < net_.listeners_.size(); ++k) {
    const std::vector<int>& port = net_.listeners_[k];
    std::optional<Channel> channel;
    if (k < kPortChannels.size()) channel = kPortChannels[k];
    listening_.push_back({port[index_ % port.size()], channel});
  }
  for (const Listening& l : listening_) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLEXCLUSIVE;
    ev.data.fd = l.fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, l.fd, &ev);
  }
  while (!net_.stopping_) pump(50);

  // Stop: requests that were read in full are still answered, and their
  // replies sent while the clients take them.
  for (const Listening& l : listening_) epoll_ctl(epoll_, EPOLL_CTL_DEL, l.fd, nullptr);
  dropAll([](const Conn& c) { return reading(c.stage); });
  ++net_.loopsStopped_;
  // Replies still come from the workers until the pools are done; then
  // each client has the reply deadline to take what is left.
  while (!net_.poolsDone_) pump(10);
  finishHandOffs();
  sendHeld();
  auto until = std::min(Clock::now() + net_.limits_.replyDeadline, net_.drainEnds_.load());
  while (!conns_.empty() && Clock::now() < until) pump(10);
  dropAll([](const Conn&) { return true; });
  assert(held_.empty() && delayed_.empty() && holding_ == 0 && pendingBytes_ == 0);
}

void NetLoop::Loop::pump(int timeoutMs) {
  epoll_event events[256];
  int n = epoll_wait(epoll_, events, 256, 0);
  if (n == 0) {
    beforeSleep();
    n = epoll_wait(epoll_, events, 256, timeoutMs);
  }
  for (int i = 0; i < n; ++i) {
    int fd = events[i].data.fd;
    if (fd == notify_) {
      uint64_t count;
      [[maybe_unused]] ssize_t r = ::read(notify_, &count, sizeof count);
      finishHandOffs();
      sendHeld();
      continue;
    }
    if (fd == timer_) {
      uint64_t expirations;
      [[maybe_unused]] ssize_t r = ::read(timer_, &expirations, sizeof expirations);
      sendDue();
      continue;
    }
    auto listening = std::find_if(listening_.begin(), listening_.end(), [&](const Listening& l) { return l.fd == fd; });
    if (listening != listening_.end()) {
      accept(*listening);
      continue;
    }
    auto it = conns_.find(fd);
    if (it == conns_.end()) continue;
    const Stage stage = it->second.stage;
    if (stage == Stage::Writing || stage == Stage::WebSocketWriting) writable(it->second);
    else readable(it->second);
  }
  auto now = Clock::now();
  if (now - lastSweep_ >= kSweepEvery) {
    lastSweep_ = now;
    sweep(now);
  }
}

void NetLoop::Loop::beforeSleep() { net_.idle(); }

void NetLoop::Loop::accept(const Listening& listening) {
  while (true) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int fd = accept4(listening.fd, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: give the workers a moment to close some
      // rather than spin on a listener that stays readable.
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return;
    }
    Peer peer;
    peer.address = addressText(addr);
    peer.block = blockOf(addr, peer.address);
    peer.loopback = isLoopback(addr);
    const bool balancer = net_.limits_.balancers.count(peer.address) != 0;
    if (!net_.admit(peer.block, !balancer)) {
      close(fd);
      continue;
    }
    Conn& c = conns_[fd];
    assert(c.fd < 0);  // a descriptor is open only once
    c.fd = fd;
    c.channel = listening.channel;
    c.peer = std::move(peer);
    c.stage = balancer ? Stage::Header : Stage::Opening;
    c.started = c.lastRead = Clock::now();
    // The request has often arrived with the connection.
    readable(c);
    auto it = conns_.find(fd);
    // A WebSocket whose request is being answered reads nothing meanwhile.
    if (it != conns_.end() && !it->second.watched && it->second.stage != Stage::Answering)
      watch(it->second, EPOLLIN | EPOLLRDHUP);
    return;
  }
}

NetLoop::Loop::Opening NetLoop::Loop::open(Conn& c) {
  assert(c.stage == Stage::Opening);
  if (!net_.tls_) {
    c.stage = firstRequest(c);
    return Opening::Read;
  }
  unsigned char first = 0;
  ssize_t got = recv(c.fd, &first, 1, MSG_PEEK);
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? Opening::Wait : Opening::Refuse;
  if (got > 0 && opensTls(first)) {
    c.tls = std::make_unique<TlsStream>(*net_.tls_, c.fd);
    c.stage = Stage::TlsOpening;
    return Opening::Read;
  }
  c.stage = firstRequest(c);
  if (got == 0) return Opening::Read;  // an empty request gets its failure reply
  return net_.plainToo_ ? Opening::Read : Opening::Refuse;
}

void NetLoop::Loop::readTls(Conn& c) {
  using Status = TlsStream::Status;
  assert(c.stage >= Stage::TlsOpening && reading(c.stage));
  const size_t before = c.request.size();
  Status s = c.tls->read(c.request, kMaxRequestBytes + 1);
  if (c.request.size() > before) c.lastRead = Clock::now();
  if (c.stage == Stage::TlsOpening && c.tls->handshakeDone()) {
    net_.service_.metrics().tlsHandshake(c.tls->resumed());
    c.stage = firstRequest(c);
  } else if (c.stage == Stage::TlsOpening && s == Status::Ended) {
    c.stage = firstRequest(c);  // its request is empty, as a plain client's would be
  }
  if (s == Status::Failed) return drop(c);
  if (c.stage == Stage::Http || c.stage == Stage::WebSocket) {
    // A handshake may wait for room to write; what came is read by its
    // protocol, as over plain.
    watch(c, s == Status::WantWrite ? EPOLLOUT | EPOLLRDHUP : EPOLLIN | EPOLLRDHUP);
    if (before == 0 && !c.message.open() && !c.request.empty()) c.started = c.lastRead;
    if (c.request.size() > before || s == Status::Ended) webRead(c, s == Status::Ended);
    return;
  }
  if (c.stage == Stage::Request && s == Status::Done) requestRead(c, true);
  else if (c.stage == Stage::Request && s == Status::Ended) requestRead(c, c.request.size() > kMaxRequestBytes);
  // A handshake may wait for room to write; a client that never ends it
  // is a slow one, and meets the request deadline.
  else watch(c, s == Status::WantWrite ? EPOLLOUT | EPOLLRDHUP : EPOLLIN | EPOLLRDHUP);
}

// Read by peeking, and only its own bytes taken, so that whatever follows it
// (a TLS handshake, a request) is read as from any client. A header that
// comes in pieces leaves the socket readable until it is whole; only listed
// balancers send one, in one piece, and the request deadline bounds the wait.
bool NetLoop::Loop::takeHeader(Conn& c) {
  assert(c.stage == Stage::Header);
  char buf[kMaxProxyHeader];
  ssize_t got = recv(c.fd, buf, sizeof buf, MSG_PEEK);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return false;
  const ProxyHeader h =
      got > 0 ? readProxyHeader(std::string_view(buf, static_cast<size_t>(got))) : ProxyHeader{ProxyHeader::Status::Bad};
  if (h.status == ProxyHeader::Status::Incomplete && static_cast<size_t>(got) < sizeof buf) return false;
  if (h.status != ProxyHeader::Status::Done || recv(c.fd, buf, h.length, 0) != static_cast<ssize_t>(h.length)) {
    drop(c);  // a balancer that sends no header is not one
    return false;
  }
  c.stage = Stage::Opening;
  if (!h.hasSource) return true;  // the balancer's own connection (its health check)
  Peer client;
  client.address = addressText(h.source);
  client.block = blockOf(h.source, client.address);
  client.loopback = isLoopback(h.source);
  if (!net_.reblock(c.peer.block, client.block)) {
    c.peer.block.clear();  // counted under no block now
    drop(c);
    return false;
  }
  c.peer = std::move(client);
  return true;
}

void NetLoop::Loop::readable(Conn& c) {
  assert(reading(c.stage) || c.stage == Stage::Discarding);
  if (c.stage == Stage::Discarding) return discard(c);
  if (c.stage == Stage::Header && !takeHeader(c)) return;
  if (c.stage == Stage::Opening) {
    Opening opening = open(c);
    if (opening == Opening::Wait) return;
    if (opening == Opening::Refuse) return drop(c);
  }
  if (c.tls) return readTls(c);
  char buf[16384];
  bool ended = false, failed = false;
  const bool wasEmpty = c.request.empty();
  while (true) {
    ssize_t got = recv(c.fd, buf, sizeof buf, 0);
    if (got > 0) {
      c.request.append(buf, static_cast<size_t>(got));
      if (c.request.size() > kMaxRequestBytes) break;
      continue;
    }
    if (got == 0) ended = true;
    else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) failed = true;
    break;
  }
  c.lastRead = Clock::now();
  if (c.stage != Stage::Request) {
    if (failed) return drop(c);
    // A WebSocket's deadline for a request counts from its first byte.
    if (wasEmpty && !c.message.open() && !c.request.empty()) c.started = c.lastRead;
    webRead(c, ended);
    return;
  }
  if (c.request.size() > kMaxRequestBytes) requestRead(c, true);
  else if (failed) drop(c);
  else if (ended) requestRead(c, false);  // an empty request still gets its failure reply
}

void NetLoop::Loop::discard(Conn& c) {
  char buf[16384];
  while (true) {
    ssize_t got = recv(c.fd, buf, sizeof buf, 0);
    if (got > 0) continue;
    if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) drop(c);
    return;
  }
}

void NetLoop::Loop::requestRead(Conn& c, bool oversized) {
  assert(c.stage == Stage::Request);
  unwatch(c);
  Service& service = net_.service_;
  const Channel port = *c.channel;
  Job job{c.fd, std::move(c.tls), std::move(c.peer.block), index_};
  std::optional<Answer> answer = oversized ? service.oversized(port)
                                           : service.prepare(job.call, port, c.request, c.peer.loopback, c.peer.address);
  conns_.erase(job.fd);
  const Pool pool = answer ? Pool::Loop : job.call.route->pool;
  if (pool != Pool::Loop) {
    net_.dispatch(std::move(job), pool);
    return;
  }
  job.out = {answer ? std::move(*answer) : service.answer(job.call), 0, oversized};
  if (net_.sentAtOnce(job)) return;
  finish(std::move(job));
}

void NetLoop::Loop::webRead(Conn& c, bool ended) {
  assert(c.stage == Stage::Http || c.stage == Stage::WebSocket);
  const int fd = c.fd;
  if (c.stage == Stage::WebSocket) {
    frames(c);
  } else {
    web::HttpRequest req;
    size_t used = 0;
    switch (web::parseRequest(c.request, req, used)) {
      case web::Parse::Incomplete: break;
      case web::Parse::Bad: send(c, web::errorReply("400 Bad Request"), false); return;
      case web::Parse::Done: {
        std::string channel = web::upgradeChannel(req);
        c.request.erase(0, used);
        if (channel.empty()) {
          send(c, web::fileReply(net_.webRoot_, req), false);
          return;
        }
        if (!web::originAllowed(req, net_.webOrigins_)) {
          net_.service_.log().write(Level::Warn, "web handshake from " + c.peer.address + " refused: Origin " +
                                                     printable(req.header("origin")) + " is not this server's page");
          send(c, web::errorReply("403 Forbidden"), false);
          return;
        }
        c.stage = Stage::WebSocket;
        c.channel = channel == "game" ? Channel::game : Channel::word;
        c.session = std::make_shared<WebSession>();
        c.notices = web::takesNotices(req);
        if (c.notices) {
          std::lock_guard<std::mutex> lock(net_.pagesMutex_);
          net_.pages_[c.fd] = {index_, c.session};
        }
        send(c, web::handshakeReply(req), true);
        return;
      }
    }
  }
  // A client that has stopped sending asks nothing more; what it asked is
  // still answered.
  if (ended) {
    auto it = conns_.find(fd);
    if (it != conns_.end() && reading(it->second.stage)) drop(it->second);
  }
}

void NetLoop::Loop::frames(Conn& c) {
  while (c.stage == Stage::WebSocket) {
    web::Frame f;
    size_t used = 0;
    web::Parse p = web::decodeFrame(c.request, kMaxRequestBytes, f, used);
    if (p == web::Parse::Incomplete) return;
    if (p == web::Parse::Bad) return closeWebSocket(c, 1002);  // a protocol error
    c.request.erase(0, used);
    if (f.opcode == web::kPing) return send(c, web::encodeFrame(web::kPong, f.payload), true);
    if (f.opcode == web::kPong) continue;
    if (f.opcode == web::kClose) return closeWebSocket(c, 1000);
    web::Parse m = c.message.add(f, kMaxRequestBytes);
    if (m == web::Parse::Bad) return closeWebSocket(c, 1009);  // too big, or out of order
    if (m == web::Parse::Done) return messageRead(c, c.message.take());
  }
}

void NetLoop::Loop::messageRead(Conn& c, std::string message) {
  assert(c.stage == Stage::WebSocket);
  // Nothing more is read until the reply has gone, so the connection stays
  // this loop's while others answer.
  unwatch(c);
  c.stage = Stage::Answering;
  Service& service = net_.service_;
  Job job{c.fd, nullptr, c.peer.block, index_, true};
  std::optional<Answer> answer = service.prepare(job.call, messageChannel(*c.channel, message), message,
                                                 c.peer.loopback, c.peer.address, c.session);
  const Pool pool = answer ? Pool::Loop : job.call.route->pool;
  if (pool != Pool::Loop) {
    net_.dispatch(std::move(job), pool);
    return;
  }
  job.out = {answer ? std::move(*answer) : service.answer(job.call)};
  finish(std::move(job));
}

void NetLoop::Loop::send(Conn& c, std::string bytes, bool keepOpen) {
  assert(c.stage == Stage::Http || c.stage == Stage::WebSocket || c.stage == Stage::WebSocketWriting);
  const int fd = c.fd;
  const bool http = c.stage == Stage::Http;
  pendingBytes_ += bytes.size();
  c.out = Sending{std::move(bytes)};
  startWriting(c, keepOpen ? Stage::WebSocketWriting : Stage::Writing);
  auto it = conns_.find(fd);
  if (http && it != conns_.end() && it->second.stage == Stage::Writing) it->second.deadline = Clock::now() + kFileSendTime;
}

void NetLoop::Loop::closeWebSocket(Conn& c, uint16_t code) {
  std::string payload{static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
  send(c, web::encodeFrame(web::kClose, payload), false);
}

void NetLoop::Loop::readAgain(Conn& c) {
  assert(c.stage == Stage::WebSocketWriting);
  pendingBytes_ -= c.out.reply.size();
  c.out = Sending{};
  if (net_.stopping_) return drop(c);
  if (!c.ownFrame) {
    // A pong between the frames of a message leaves its deadline running.
    c.lastRead = Clock::now();
    if (!c.message.open()) c.started = c.lastRead;
  }
  c.ownFrame = false;
  if (!c.pushes.empty()) return sendPush(c);
  c.stage = Stage::WebSocket;
  watch(c, EPOLLIN | EPOLLRDHUP);
  // The client may have sent its next request already.
  frames(c);
}

void NetLoop::Loop::push(Conn& c, std::string frame) {
  if (c.pushes.size() >= kMostNoticesQueued) return;
  c.pushes.push_back(std::move(frame));
  // Otherwise it goes once the reply under way has.
  if (c.stage == Stage::WebSocket) sendPush(c);
}

void NetLoop::Loop::sendPush(Conn& c) {
  std::string frame = std::move(c.pushes.front());
  c.pushes.pop_front();
  c.ownFrame = true;
  send(c, std::move(frame), true);
}

void NetLoop::Loop::finish(Job job) {
  // Counted before the look at settledUpTo_, so that either settled()
  // sees the count or sendHeld() sees the group settled.
  bool held = false;
  if (job.out.group != 0) {
    ++holding_;
    held = !net_.isSettled(job.out.group);
    if (!held) --holding_;
  }
  // Past the budget a slow reader loses its reply rather than the
  // server its memory; replies waiting for their commit are small.
  if (!held && pendingBytes_ + job.out.reply.size() > net_.limits_.maxPendingBytes) {
    if (job.web) drop(conns_.at(job.fd));
    else net_.release(job.fd, job.block);
    return;
  }
  pendingBytes_ += job.out.reply.size();
  Conn& c = conns_[job.fd];
  if (job.web) {
    assert(c.stage == Stage::Answering);
  } else {
    assert(c.fd < 0);
    c.fd = job.fd;
    c.tls = std::move(job.tls);
    c.peer.block = std::move(job.block);
  }
  c.out = std::move(job.out);
  if (held) hold(c);
  else if (c.out.sent >= c.out.reply.size()) startDiscarding(c);  // only the discarding is left
  else startReply(c);
}

void NetLoop::Loop::hold(Conn& c) {
  if (c.stage != Stage::Answering) c.stage = Stage::Held;
  held_.emplace(c.out.group, c.fd);
  // It may have settled since finish() looked.
  sendHeld();
}

void NetLoop::Loop::sendHeld() {
  const uint64_t upTo = net_.settledUpTo_;
  while (!held_.empty() && held_.begin()->first <= upTo) {
    Conn& c = conns_.at(held_.begin()->second);
    assert(c.stage == Stage::Held || c.stage == Stage::Answering);
    held_.erase(held_.begin());
    --holding_;
    startReply(c);
  }
}

void NetLoop::Loop::delay(Conn& c) {
  if (c.stage != Stage::Answering) c.stage = Stage::Delayed;
  auto at = delayed_.emplace(c.out.notBefore, c.fd);
  if (at == delayed_.begin()) setTimer();
}

void NetLoop::Loop::sendDue() {
  const auto now = Clock::now();
  while (!delayed_.empty() && delayed_.begin()->first <= now) {
    Conn& c = conns_.at(delayed_.begin()->second);
    assert(c.stage == Stage::Delayed || c.stage == Stage::Answering);
    delayed_.erase(delayed_.begin());
    startReply(c);
  }
  setTimer();
}

void NetLoop::Loop::setTimer() {
  itimerspec when{};  // all zero disarms it
  if (!delayed_.empty()) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(delayed_.begin()->first.time_since_epoch());
    when.it_value.tv_sec = static_cast<time_t>(ns.count() / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(ns.count() % 1000000000);
    if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  }
  timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

void NetLoop::Loop::finishHandOffs() {
  std::vector<Job> taken;
  std::vector<NoticeOut> notices;
  {
    std::lock_guard<std::mutex> lock(handOffMutex_);
    taken.swap(handOffs_);
    notices.swap(notices_);
    wakePending_ = false;
  }
  for (NoticeOut& n : notices) {
    auto it = conns_.find(n.fd);
    if (it != conns_.end() && it->second.session == n.session) push(it->second, std::move(n.frame));
  }
  for (Job& job : taken) {
    if (job.out.group != 0) --holding_;  // finish() counts it again while it holds it
    finish(std::move(job));
  }
}

void NetLoop::Loop::startReply(Conn& c) {
  if (c.out.notBefore > Clock::now()) return delay(c);
  const bool webSocket = c.stage == Stage::Answering;
  pendingBytes_ -= c.out.reply.size();
  net_.failIfLost(c.out);
  if (webSocket) c.out.reply = web::encodeFrame(web::kBinary, c.out.reply);
  pendingBytes_ += c.out.reply.size();
  startWriting(c, webSocket ? Stage::WebSocketWriting : Stage::Writing);
}

void NetLoop::Loop::startWriting(Conn& c, Stage writing) {
  c.stage = writing;
  c.deadline = Clock::now() + net_.limits_.replyDeadline;
  writable(c);
}

void NetLoop::Loop::writable(Conn& c) {
  assert(c.stage == Stage::Writing || c.stage == Stage::WebSocketWriting);
  const bool last = c.stage == Stage::Writing;
  if (!sendSome(c.fd, c.tls.get(), c.out, last)) {
    watch(c, EPOLLOUT);
    return;
  }
  if (c.out.oversized) startDiscarding(c);
  else if (!last) readAgain(c);
  else drop(c);
}

void NetLoop::Loop::startDiscarding(Conn& c) {
  c.stage = Stage::Discarding;
  c.deadline = Clock::now() + kDiscardTime;
  watch(c, EPOLLIN | EPOLLRDHUP);
}

void NetLoop::Loop::sweep(Clock::time_point now) {
  // Requests of the web port end where their protocol says, never by a pause.
  std::vector<int> quiet;
  for (auto& [fd, c] : conns_)
    if (c.stage == Stage::Request && !c.request.empty() && now - c.lastRead >= kQuietEnd &&
        now - c.started < net_.limits_.requestDeadline)
      quiet.push_back(fd);
  for (int fd : quiet) requestRead(conns_.at(fd), false);
  std::vector<int> unheard;
  for (auto& [fd, c] : conns_)
    if (c.notices && c.stage == Stage::WebSocket && c.request.empty() && !c.message.open() &&
        now - c.lastRead >= net_.limits_.webSocketIdle / 2 && c.pinged < c.lastRead)
      unheard.push_back(fd);
  for (int fd : unheard) {
    Conn& c = conns_.at(fd);
    c.pinged = now;
    push(c, web::encodeFrame(web::kPing, ""));
  }
  dropAll([&](const Conn& c) {
    if (c.stage == Stage::WebSocket && c.request.empty() && !c.message.open())
      return now - c.lastRead >= net_.limits_.webSocketIdle;
    if (reading(c.stage)) return now - c.started >= net_.limits_.requestDeadline;
    return c.stage != Stage::Held && c.stage != Stage::Delayed && c.stage != Stage::Answering && now >= c.deadline;
  });
}

void NetLoop::Loop::watch(Conn& c, uint32_t events) {
  if (c.watched && c.events == events) return;
  c.events = events;
  epoll_event ev{};
  ev.events = events;
  ev.data.fd = c.fd;
  epoll_ctl(epoll_, c.watched ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.fd, &ev);
  c.watched = true;
}

void NetLoop::Loop::unwatch(Conn& c) {
  if (c.watched) epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
  c.watched = false;
}

void NetLoop::Loop::drop(Conn& c) {
  unwatch(c);
  // A WebSocket's reply waits in Answering where another's is Held or Delayed.
  if (c.stage == Stage::Held || c.stage == Stage::Answering) {
    for (auto it = held_.find(c.out.group); it != held_.end() && it->first == c.out.group; ++it)
      if (it->second == c.fd) {
        held_.erase(it);
        --holding_;
        break;
      }
  }
  if (c.stage == Stage::Delayed || c.stage == Stage::Answering) {
    for (auto it = delayed_.find(c.out.notBefore); it != delayed_.end() && it->first == c.out.notBefore; ++it)
      if (it->second == c.fd) {
        delayed_.erase(it);
        break;
      }
  }
  const int fd = c.fd;
  if (c.notices) {
    // Before the close: the descriptor may be another page's right after.
    std::lock_guard<std::mutex> lock(net_.pagesMutex_);
    net_.pages_.erase(fd);
  }
  pendingBytes_ -= c.out.reply.size();
  net_.release(fd, c.peer.block);
  conns_.erase(fd);
}

template <typename Pred>
void NetLoop::Loop::dropAll(Pred pred) {
  std::vector<int> going;
  for (auto& [fd, c] : conns_)
    if (pred(c)) going.push_back(fd);
  for (int fd : going) drop(conns_.at(fd));
}

NetLoop::NetLoop(Service& service, const std::string& host, const std::vector<int>& ports, LoopLimits limits)
    : service_(service), limits_(limits) {
  wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ports_ = ports;
  try {
    const size_t loops = static_cast<size_t>(std::max(limits_.loops, 1));
    const size_t perSocket = static_cast<size_t>(std::max(limits_.loopsPerSocket, 1));
    const size_t sockets = (loops + perSocket - 1) / perSocket;
    for (size_t k = 0; k < ports.size(); ++k) {
      int ignored = 0;
      if (sockets > 1 && ports_[k] != 0) close(listenOn(host, ports_[k], ignored, false, true));
      listeners_.emplace_back();
      // The first socket settles a port asked for as 0.
      for (size_t i = 0; i < sockets; ++i) listeners_[k].push_back(listenOn(host, ports_[k], ports_[k], sockets > 1));
    }
    for (size_t i = 0; i < loops; ++i) loops_.push_back(std::make_unique<Loop>(*this, i));
  } catch (...) {
    for (auto& port : listeners_)
      for (int fd : port) close(fd);
    close(wake_);
    throw;
  }
}

NetLoop::~NetLoop() {
  loops_.clear();
  for (auto& port : listeners_)
    for (int fd : port) close(fd);
  close(wake_);
}

void NetLoop::wakeUp(int eventFd) {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(eventFd, &one, sizeof one);
}

void NetLoop::stop() { wakeUp(wake_); }

void NetLoop::settled(uint64_t group, bool ok) {
  assert(group > settledUpTo_);  // groups settle in order
  if (!ok) {
    auto now = Clock::now();
    std::lock_guard<std::mutex> lock(lostMutex_);
    while (!lost_.empty() && now - lost_.front().at > kLostKept) lost_.pop_front();
    lost_.push_back({group, now});
  }
  settledUpTo_ = group;
  for (auto& loop : loops_) loop->wakeIfHolding();
}

bool NetLoop::toOpenPages(const std::string& uid, const std::string& message) {
  const std::string frame = web::encodeFrame(web::kText, message);
  bool any = false;
  std::lock_guard<std::mutex> lock(pagesMutex_);
  for (auto& [fd, page] : pages_)
    if (page.session->has(uid)) {
      loops_[page.loop]->handOffNotice(fd, page.session, frame);
      any = true;
    }
  return any;
}

bool NetLoop::isLost(uint64_t group) {
  std::lock_guard<std::mutex> lock(lostMutex_);
  return std::any_of(lost_.begin(), lost_.end(), [&](const Lost& l) { return l.group == group; });
}

void NetLoop::failIfLost(Sending& out) {
  assert(isSettled(out.group));
  if (out.group != 0 && isLost(out.group)) out.reply = kFailure;
  out.group = 0;
}

bool NetLoop::admit(const std::string& block, bool perAddress) {
  if (open_ >= limits_.maxConnections) return false;
  Blocks& blocks = blocksOf(block);
  std::lock_guard<std::mutex> lock(blocks.mutex);
  int& n = blocks.open[block];
  if (perAddress && n >= limits_.maxPerAddress) return false;
  ++n;
  ++open_;
  return true;
}

void NetLoop::uncount(const std::string& block) {
  Blocks& blocks = blocksOf(block);
  std::lock_guard<std::mutex> lock(blocks.mutex);
  auto it = blocks.open.find(block);
  assert(it != blocks.open.end() && it->second > 0);  // admitted before
  if (--it->second == 0) blocks.open.erase(it);
}

bool NetLoop::reblock(const std::string& from, const std::string& to) {
  bool counted = false;
  {
    Blocks& blocks = blocksOf(to);
    std::lock_guard<std::mutex> lock(blocks.mutex);
    int& n = blocks.open[to];  // maxPerAddress >= 1: a full block's entry exists already
    if (n < limits_.maxPerAddress) {
      ++n;
      counted = true;
    }
  }
  uncount(from);
  if (!counted) --open_;
  return counted;
}

// Uncounted before the close, so that a client who sees the end of its
// connection and opens the next finds its count down already.
void NetLoop::release(int fd, const std::string& block) {
  if (!block.empty()) {  // else counted under no block (see reblock)
    uncount(block);
    --open_;
  }
  close(fd);
}

void NetLoop::dispatch(Job job, Pool pool) {
  Workers& workers = *pools_[static_cast<size_t>(pool)];
  {
    std::lock_guard<std::mutex> lock(workers.mutex);
    workers.jobs.push_back(std::move(job));
    if (pool == Pool::Write) service_.db().writesQueued(workers.jobs.size());
  }
  workers.ready.notify_one();
}

bool NetLoop::sendSome(int fd, TlsStream* tls, Sending& out, bool last) {
  if (tls) {
    using Status = TlsStream::Status;
    Status s = tls->write(out.reply, out.sent);
    if (s == Status::Done && last) s = tls->close();
    if (s == Status::WantRead || s == Status::WantWrite) return false;
    out.sent = out.reply.size();  // sent, or the client is gone
  }
  // A last reply is held back (MSG_MORE) for the close or shutdown that
  // follows it to go out in the same segment: one delivery and one wake-up
  // of the client instead of two.
  const int flags = MSG_NOSIGNAL | (last ? MSG_MORE : 0);
  while (out.sent < out.reply.size()) {
    ssize_t n = send(fd, out.reply.data() + out.sent, out.reply.size() - out.sent, flags);
    if (n > 0) out.sent += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    else {
      out.sent = out.reply.size();  // the client is gone: nothing more to send
      break;
    }
  }
  // Closing ends the reply; the rest of an oversized request is read first.
  if (out.oversized) shutdown(fd, SHUT_WR);
  return true;
}

void NetLoop::work(Workers& workers) {
  Workers* writers = pools_[static_cast<size_t>(Pool::Write)].get();
  while (true) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(workers.mutex);
      if (workers.jobs.empty()) {
        lock.unlock();
        idle();
        lock.lock();
      }
      workers.ready.wait(lock, [&] { return !workers.jobs.empty() || draining_; });
      if (workers.jobs.empty()) return;
      job = std::move(workers.jobs.front());
      workers.jobs.pop_front();
      if (&workers == writers) service_.db().writesQueued(workers.jobs.size());
    }
    job.out = {service_.answer(job.call)};
    if (&workers == writers && noneQueued(workers)) service_.db().flush();
    // The rest, those waiting for their commit or their time and a WebSocket's, the loop finishes.
    if (!sentAtOnce(job)) loops_[job.loop]->handOff(std::move(job));
  }
}

bool NetLoop::noneQueued(Workers& workers) {
  std::lock_guard<std::mutex> lock(workers.mutex);
  return workers.jobs.empty();
}

bool NetLoop::sentAtOnce(Job& job) {
  if (job.web || !isSettled(job.out.group) || job.out.notBefore > Clock::now()) return false;
  failIfLost(job.out);
  if (!sendSome(job.fd, job.tls.get(), job.out) || job.out.oversized) return false;
  release(job.fd, job.block);
  return true;
}

void NetLoop::run() {
  stopping_ = draining_ = poolsDone_ = false;
  loopsStopped_ = 0;
  // Named for top -H and the debugger, by Pool.
  constexpr std::array<const char*, kPools> kPoolThreadNames{"qm-search", "qm-hash", "qm-write"};
  for (size_t pool = 0; pool < kPools; ++pool) pools_.push_back(std::make_unique<Workers>());
  for (size_t pool = 0; pool < kPools; ++pool) {
    const LoopLimits::PoolSize& size = limits_.pools[pool];
    const char* name = kPoolThreadNames[pool];
    Workers& workers = *pools_[pool];
    for (int i = 0; i < std::max(size.workers, 1); ++i)
      workers.threads.emplace_back([this, &workers, name, nice = size.yielding] {
        pthread_setname_np(pthread_self(), name);
        if (nice > 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
        work(workers);
      });
  }
  for (auto& loop : loops_) loop->start();
  pollfd p{wake_, POLLIN, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  uint64_t count;
  [[maybe_unused]] ssize_t r = ::read(wake_, &count, sizeof count);
  drainEnds_ = Clock::now() + limits_.drain;
  stopping_ = true;
  for (auto& loop : loops_) loop->wake();
  while (loopsStopped_ < loops_.size()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  draining_ = true;
  for (auto& pool : pools_) {
    { std::lock_guard<std::mutex> lock(pool->mutex); }  // no worker misses the change
    pool->ready.notify_all();
  }
  for (auto& pool : pools_)
    for (auto& t : pool->threads) t.join();
  pools_.clear();
  poolsDone_ = true;
  for (auto& loop : loops_) loop->wake();
  for (auto& loop : loops_) loop->join();
}

}  // namespace qm::server
