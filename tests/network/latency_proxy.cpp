// A TCP proxy on the loopback that holds every byte for half a round trip in each direction, so
// that a network file system's client on this machine sees a link with that round trip (the
// kernel here has no netem). It counts the SFTP packets it carries, which gives exact requests per
// file for the benchmarks.
//
//   latency_proxy --target PORT --rtt-us MICROSECONDS --counters FILE
//
// Listens on 127.0.0.1 on a port of the kernel's choice and prints "port N" once it does; each
// connection it accepts gets one of its own to 127.0.0.1:PORT. Writes its counters to FILE on
// SIGUSR1 and when it ends (SIGTERM, SIGINT, SIGHUP).

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Past this much held in one direction the proxy stops reading that side until it drains, as a
// link's buffers would.
constexpr size_t kMaxQueued = 4 << 20;

int64_t NowNs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "latency_proxy: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void SetNoDelay(int fd) {
  // Every request goes out as it comes: Nagle's wait would add to the delay being modelled.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

const char* PacketName(int type) {
  static const std::map<int, const char*> kNames = {
      {1, "INIT"},       {2, "VERSION"},         {3, "OPEN"},    {4, "CLOSE"},     {5, "READ"},
      {6, "WRITE"},      {7, "LSTAT"},           {8, "FSTAT"},   {9, "SETSTAT"},   {10, "FSETSTAT"},
      {11, "OPENDIR"},   {12, "READDIR"},        {13, "REMOVE"}, {14, "MKDIR"},    {15, "RMDIR"},
      {16, "REALPATH"},  {17, "STAT"},           {18, "RENAME"}, {19, "READLINK"}, {20, "SYMLINK"},
      {101, "STATUS"},   {102, "HANDLE"},        {103, "DATA"},  {104, "NAME"},    {105, "ATTRS"},
      {200, "EXTENDED"}, {201, "EXTENDED_REPLY"}};
  auto found = kNames.find(type);
  return found == kNames.end() ? "OTHER" : found->second;
}

struct Counters {
  int64_t connections = 0;
  int64_t requests = 0;  // SFTP packets from the client
  int64_t replies = 0;   // SFTP packets from the server
  // Times the client sent after the server had last sent: the exchanges one after another.
  int64_t turns = 0;
  int64_t bytes_up = 0;
  int64_t bytes_down = 0;
  std::map<std::string, int64_t> by_type;
  int64_t written = 0;
};

Counters counters;

// SFTP packets are a 4-byte big-endian length, then a type byte: enough to count them by type
// in a stream cut anywhere.
class PacketCounter {
 public:
  explicit PacketCounter(int64_t* total) : total_(total) {}

  void Feed(const char* data, size_t size) {
    for (size_t i = 0; i < size;) {
      if (header_got_ < 4) {
        length_ = (length_ << 8) | static_cast<unsigned char>(data[i++]);
        if (++header_got_ == 4) remaining_ = length_;
        if (header_got_ == 4 && remaining_ == 0) Reset();
        continue;
      }
      if (remaining_ == length_) {
        ++*total_;
        ++counters.by_type[PacketName(static_cast<unsigned char>(data[i]))];
      }
      size_t take = std::min<size_t>(remaining_, size - i);
      remaining_ -= take;
      i += take;
      if (remaining_ == 0) Reset();
    }
  }

 private:
  void Reset() {
    header_got_ = 0;
    length_ = 0;
  }

  int64_t* total_;
  int header_got_ = 0;
  uint64_t length_ = 0;
  uint64_t remaining_ = 0;
};

struct Chunk {
  int64_t due_ns;
  std::string bytes;  // empty: the sender's end of stream, passed on as a shutdown
  size_t sent = 0;
};

struct Link;
struct Endpoint;

// One direction of a link: bytes read from `from`, held, written to `to` when due.
struct Direction {
  int from = -1;
  int to = -1;
  std::deque<Chunk> queue;
  size_t queued = 0;
  bool read_done = false;   // `from` reached its end
  bool write_done = false;  // that end was passed on
  bool paused = false;      // `from` is not read while the queue is full
  std::unique_ptr<PacketCounter> packets;
  Endpoint* endpoint = nullptr;  // what epoll reports for `from`
};

struct Link {
  int client = -1;
  int server = -1;
  Direction up;    // client to server
  Direction down;  // server to client
  bool server_spoke_last = false;
  bool broken = false;
};

// What an epoll event stands for: the listener and the timer have no link.
struct Endpoint {
  Link* link = nullptr;
  bool client_side = false;
};

class Proxy {
 public:
  Proxy(int target_port, int64_t rtt_us, std::string counters_path)
      : target_port_(target_port),
        half_rtt_ns_(rtt_us * 1000 / 2),
        counters_path_(std::move(counters_path)) {}

  void Run() {
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_ < 0) Die("epoll_create1");
    Listen();
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer_ < 0) Die("timerfd_create");
    Watch(timer_, EPOLLIN, &timer_endpoint_);
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGUSR1, SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, s);
    if (::sigprocmask(SIG_BLOCK, &signals, nullptr) != 0) Die("sigprocmask");
    signals_ = ::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    if (signals_ < 0) Die("signalfd");
    Watch(signals_, EPOLLIN, &signal_endpoint_);
    WriteCounters();

    std::array<struct epoll_event, 64> events;
    for (;;) {
      int n = ::epoll_wait(epoll_, events.data(), events.size(), -1);
      if (n < 0) {
        if (errno == EINTR) continue;
        Die("epoll_wait");
      }
      for (int i = 0; i < n; ++i) {
        auto* endpoint = static_cast<Endpoint*>(events[i].data.ptr);
        if (endpoint == &listen_endpoint_) {
          Accept();
        } else if (endpoint == &signal_endpoint_) {
          if (HandleSignals()) return;
        } else if (endpoint == &timer_endpoint_) {
          uint64_t expirations;
          (void)!::read(timer_, &expirations, sizeof expirations);
        } else {
          Link& link = *endpoint->link;
          if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
            ReadFrom(link, endpoint->client_side ? link.up : link.down);
          }
        }
      }
      DeliverAll();
    }
  }

 private:
  void Watch(int fd, uint32_t events, Endpoint* endpoint) {
    struct epoll_event ev {};
    ev.events = events;
    ev.data.ptr = endpoint;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) Die("epoll_ctl");
  }

  void Listen() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listener_ < 0) Die("socket");
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
      Die("listen");
    }
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    std::printf("port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    Watch(listener_, EPOLLIN, &listen_endpoint_);
  }

  void Accept() {
    for (;;) {
      int client = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) return;
      int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      struct sockaddr_in address {};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      address.sin_port = htons(static_cast<uint16_t>(target_port_));
      // On the loopback the connection is made at once; blocking here keeps the code plain.
      if (server < 0 ||
          ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "latency_proxy: connect to port %d: %s\n", target_port_,
                     std::strerror(errno));
        if (server >= 0) ::close(server);
        ::close(client);
        continue;
      }
      ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
      SetNoDelay(client);
      SetNoDelay(server);
      ++counters.connections;

      links_.emplace_back();
      Link& link = links_.back();
      link.client = client;
      link.server = server;
      link.up.from = client;
      link.up.to = server;
      link.up.packets = std::make_unique<PacketCounter>(&counters.requests);
      link.down.from = server;
      link.down.to = client;
      link.down.packets = std::make_unique<PacketCounter>(&counters.replies);
      endpoints_.push_back({&link, true});
      link.up.endpoint = &endpoints_.back();
      Watch(client, EPOLLIN, link.up.endpoint);
      endpoints_.push_back({&link, false});
      link.down.endpoint = &endpoints_.back();
      Watch(server, EPOLLIN, link.down.endpoint);
    }
  }

  void SetReading(Direction& d, bool reading) {
    struct epoll_event ev {};
    ev.events = reading ? uint32_t{EPOLLIN} : 0u;
    ev.data.ptr = d.endpoint;
    ::epoll_ctl(epoll_, EPOLL_CTL_MOD, d.from, &ev);
    d.paused = !reading;
  }

  void ReadFrom(Link& link, Direction& d) {
    if (d.read_done || d.paused) return;
    char buffer[65536];
    ssize_t got = ::read(d.from, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EAGAIN || errno == EINTR) return;
      link.broken = true;
      return;
    }
    int64_t due = NowNs() + half_rtt_ns_;
    if (got == 0) {
      d.read_done = true;
      // Nothing more to read here: it stays out of epoll until the link is closed.
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, d.from, nullptr);
      d.queue.push_back({due, {}});
      return;
    }
    bool up = &d == &link.up;
    if (up) {
      if (link.server_spoke_last) ++counters.turns;
      link.server_spoke_last = false;
      counters.bytes_up += got;
    } else {
      link.server_spoke_last = true;
      counters.bytes_down += got;
    }
    d.packets->Feed(buffer, static_cast<size_t>(got));
    d.queue.push_back({due, std::string(buffer, static_cast<size_t>(got))});
    d.queued += static_cast<size_t>(got);
    if (d.queued >= kMaxQueued) SetReading(d, false);
  }

  // Writes what is due; returns the earliest time something still waits, or 0.
  int64_t Deliver(Link& link, Direction& d, int64_t now) {
    while (!d.queue.empty() && !link.broken) {
      Chunk& chunk = d.queue.front();
      if (chunk.due_ns > now) return chunk.due_ns;
      if (chunk.bytes.empty()) {
        ::shutdown(d.to, SHUT_WR);
        d.write_done = true;
        d.queue.pop_front();
        continue;
      }
      ssize_t put = ::write(d.to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent);
      if (put < 0) {
        if (errno == EAGAIN || errno == EINTR) return now + 50'000;  // the peer's buffer is full
        link.broken = true;
        break;
      }
      chunk.sent += static_cast<size_t>(put);
      if (chunk.sent < chunk.bytes.size()) return now + 50'000;
      d.queued -= chunk.bytes.size();
      d.queue.pop_front();
    }
    return 0;
  }

  void DeliverAll() {
    int64_t now = NowNs();
    int64_t next = 0;
    for (auto it = links_.begin(); it != links_.end();) {
      for (Direction* d : {&it->up, &it->down}) {
        int64_t due = Deliver(*it, *d, now);
        if (due != 0 && (next == 0 || due < next)) next = due;
        // A side held back by a full queue is read again once it has drained.
        if (d->paused && d->queued < kMaxQueued) SetReading(*d, true);
      }
      if (it->broken || (it->up.write_done && it->down.write_done)) {
        ::close(it->client);
        ::close(it->server);
        endpoints_.remove_if([&](const Endpoint& e) { return e.link == &*it; });
        it = links_.erase(it);
        continue;
      }
      for (Direction* d : {&it->up, &it->down}) {
        if (!d->queue.empty() && (next == 0 || d->queue.front().due_ns < next)) {
          next = std::max(d->queue.front().due_ns, now + 1);
        }
      }
      ++it;
    }
    struct itimerspec when {};
    if (next != 0) {
      when.it_value.tv_sec = next / 1'000'000'000;
      when.it_value.tv_nsec = next % 1'000'000'000;
    }
    ::timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
  }

  // True when the proxy is asked to end.
  bool HandleSignals() {
    struct signalfd_siginfo info;
    bool end = false;
    while (::read(signals_, &info, sizeof info) == sizeof info) {
      if (info.ssi_signo != SIGUSR1) end = true;
    }
    WriteCounters();
    return end;
  }

  // Written whole under another name, then renamed: a reader never sees half of it. "written"
  // grows by one each time, so a reader knows when its SIGUSR1 has been answered.
  void WriteCounters() {
    ++counters.written;
    std::string tmp = counters_path_ + ".tmp";
    FILE* out = std::fopen(tmp.c_str(), "w");
    if (out == nullptr) Die("counters");
    std::fprintf(out, "written %lld\n", static_cast<long long>(counters.written));
    std::fprintf(out, "connections %lld\n", static_cast<long long>(counters.connections));
    std::fprintf(out, "requests %lld\n", static_cast<long long>(counters.requests));
    std::fprintf(out, "replies %lld\n", static_cast<long long>(counters.replies));
    std::fprintf(out, "turns %lld\n", static_cast<long long>(counters.turns));
    std::fprintf(out, "bytes_up %lld\n", static_cast<long long>(counters.bytes_up));
    std::fprintf(out, "bytes_down %lld\n", static_cast<long long>(counters.bytes_down));
    for (const auto& [name, count] : counters.by_type) {
      std::fprintf(out, "packet.%s %lld\n", name.c_str(), static_cast<long long>(count));
    }
    if (std::fclose(out) != 0 || std::rename(tmp.c_str(), counters_path_.c_str()) != 0) {
      Die("counters");
    }
  }

  int target_port_;
  int64_t half_rtt_ns_;
  std::string counters_path_;
  int epoll_ = -1;
  int listener_ = -1;
  int timer_ = -1;
  int signals_ = -1;
  Endpoint listen_endpoint_, timer_endpoint_, signal_endpoint_;
  std::list<Link> links_;
  std::list<Endpoint> endpoints_;
};

int Usage() {
  std::fprintf(stderr,
               "usage: latency_proxy --target PORT --rtt-us MICROSECONDS --counters FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int target = 0;
  long long rtt_us = -1;
  std::string counters_path;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view option = argv[i];
    if (option == "--target") {
      target = std::atoi(argv[i + 1]);
    } else if (option == "--rtt-us") {
      rtt_us = std::atoll(argv[i + 1]);
    } else if (option == "--counters") {
      counters_path = argv[i + 1];
    } else {
      return Usage();
    }
  }
  if (argc % 2 != 1 || target <= 0 || target > 65535 || rtt_us < 0 || counters_path.empty()) {
    return Usage();
  }
  // The default slack of 50 us would be a tenth of the shortest half round trip measured.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  ::signal(SIGPIPE, SIG_IGN);
  Proxy(target, rtt_us, counters_path).Run();
  return 0;
}
