// The match server's load generator: many concurrent four-player matches played by bots over the
// real protocol, against one match server pinned to its own cores (one by default); the
// generator stays off them, and each table's four players share one of its threads. It reports the
// connections held, messages per second, the latency from a roll to its dice and from a move to its
// move message at the player on turn, the server's CPU and memory, and its own event-loop delay.
//
// With --target it forks no server: it drives match servers that run already (a cluster's
// processes, or the balancer in front of them), follows their redirects as the desktop host does,
// and reports the CPU and memory of the processes named by --pids (and Redis's commands a second
// with --redis).
//
//   bench_match_server [--levels N,N,...|--players N] [--warmup S] [--window S] [--threads T]
//                      [--match-threads N] [--server-cores C,C,...] [--roll-wait MS]
//                      [--move-wait MS]
//   bench_match_server --target URL[,URL...] --store LOCATION [--node NAME=URL,...]
//                      [--pids NAME=PID,...] [--redis FILE-OR-URL] [--players N] ...
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Boost 1.74 uses std::exchange without including <utility> itself.
#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <rapidjson/document.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/protocol/Messages.h"
#include "core/protocol/Names.h"
#include "server/cluster/RedisPool.h"
#include "server/match/Fairness.h"
#include "server/match/MatchServer.h"
#include "server/store/Store.h"

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
namespace protocol = ludo::protocol;

namespace {

struct Options {
  int players = 0;
  int warmup = 10;
  int window = 60;
  int threads = 0;               // as many as the generator's cores, at most 8
  std::vector<int> serverCores;  // the idlest ones
  int matchThreads = 1;          // the server's threads, on as many cores
  int rollWait = 500;
  int moveWait = 300;
  // Servers that run already (the groups are spread over them in turn), instead of a forked one.
  std::vector<std::string> targets;
  std::vector<std::pair<std::string, std::string>> nodes;  // a node's own address, for redirects
  std::vector<std::pair<std::string, pid_t>> watched;      // processes whose CPU is reported
  std::string store;                                       // where the accounts go
  std::string redis;                                       // FILE-OR-URL: its commands a second
};

// ws://HOST:PORT/PATH?QUERY, its host an IP address (the generator reaches loopback only).
struct WsUrl {
  std::string host;
  unsigned short port = 0;
  std::string target = "/";  // path and query
};

std::optional<WsUrl> parseWsUrl(const std::string& url) {
  const std::string scheme = "ws://";
  if (url.rfind(scheme, 0) != 0)
    return std::nullopt;
  const std::string rest = url.substr(scheme.size());
  const auto slash = rest.find_first_of("/?");
  const std::string authority = rest.substr(0, slash);
  const auto colon = authority.rfind(':');
  if (colon == std::string::npos)
    return std::nullopt;
  WsUrl out;
  out.host = authority.substr(0, colon);
  const int port = std::atoi(authority.substr(colon + 1).c_str());
  if (port <= 0 || port > 65535 || out.host.empty())
    return std::nullopt;
  out.port = static_cast<unsigned short>(port);
  if (slash != std::string::npos)
    out.target = rest[slash] == '/' ? rest.substr(slash) : "/" + rest.substr(slash);
  return out;
}

// `url` with its query parameter `node` set to `node` (any earlier one replaced), the path and
// the other parameters kept, as a host following a redirect does.
WsUrl withNode(WsUrl url, const std::string& node) {
  const auto question = url.target.find('?');
  std::string path = url.target.substr(0, question);
  std::string kept;
  if (question != std::string::npos) {
    std::stringstream query(url.target.substr(question + 1));
    std::string item;
    while (std::getline(query, item, '&'))
      if (!item.empty() && item.rfind(std::string(protocol::kNodeParameter) + "=", 0) != 0)
        kept += item + "&";
  }
  url.target = path + "?" + kept + protocol::kNodeParameter + "=" + node;
  return url;
}

struct Figures {
  std::mutex lock;
  std::vector<std::uint32_t> latencies;  // microseconds, in the measured window
  std::atomic<std::uint64_t> received{0};
  std::atomic<std::uint64_t> sent{0};
  std::atomic<std::uint64_t> errors{0};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> open{0};
  std::atomic<std::int64_t> connecting{0};  // connections not yet through their handshake
  std::atomic<std::uint64_t> seated{0};
  std::atomic<std::uint64_t> started{0};  // players whose match has started
  std::atomic<std::uint64_t> matchesEnded{0};
  std::atomic<std::uint64_t> redirects{0};
  std::atomic<bool> measuring{false};
  std::atomic<std::uint64_t> loopLagMaxUs{0};
};

class Group;

// One table is seated at a time: the server fills its open table in the order the seat requests
// come, so the four players of a group (all on one thread) take one table of their own. No group
// is seated before `open` (every connection is in by then, so that the server's memory can be
// read with idle connections first).
class Seating {
 public:
  // Runs `seat` (posted to `executor`) once the seating is open.
  void whenOpen(net::any_io_executor executor, std::function<void()> seat) {
    std::lock_guard lock(lock_);
    if (open_)
      net::post(executor, std::move(seat));
    else
      parked_.push_back({std::move(executor), std::move(seat)});
  }
  void open() {
    std::lock_guard lock(lock_);
    open_ = true;
    for (auto& [executor, seat] : parked_)
      net::post(executor, std::move(seat));
    parked_.clear();
  }
  // Runs `go` (posted to `executor`) once no other group is being seated.
  void acquire(net::any_io_executor executor, std::function<void()> go) {
    std::lock_guard lock(lock_);
    if (busy_) {
      waiting_.push_back({std::move(executor), std::move(go)});
      return;
    }
    busy_ = true;
    net::post(executor, std::move(go));
  }
  void release() {
    std::lock_guard lock(lock_);
    if (waiting_.empty()) {
      busy_ = false;
      return;
    }
    auto next = std::move(waiting_.front());
    waiting_.pop_front();
    net::post(next.first, std::move(next.second));
  }

 private:
  std::mutex lock_;
  bool busy_ = false;
  bool open_ = false;
  std::deque<std::pair<net::any_io_executor, std::function<void()>>> waiting_;
  std::vector<std::pair<net::any_io_executor, std::function<void()>>> parked_;
};

class Bot : public std::enable_shared_from_this<Bot> {
 public:
  Bot(net::io_context& io, WsUrl url, std::string account, const Options& o, Figures& f,
      Group& group)
      : io_(io),
        timer_(io.get_executor()),
        home_(url),
        url_(std::move(url)),
        account_(std::move(account)),
        options_(o),
        figures_(f),
        group_(group) {}

  void start() {
    figures_.connecting++;
    connect();
  }
  void join();
  bool alive() const { return !failed_ && (open_ || redirecting_); }

 private:
  // A connection refused while the server's backlog is full is tried again, a few times.
  void retry(const char* what, const beast::error_code& ec) {
    if (++attempts_ >= 4) {
      figures_.connecting--;
      return fail(what, ec);
    }
    beast::error_code ignored;
    beast::get_lowest_layer(*ws_).socket().close(ignored);
    timer_.expires_after(std::chrono::milliseconds(200 * attempts_));
    timer_.async_wait([self = shared_from_this()](beast::error_code e) {
      if (!e)
        self->connect();
    });
  }

  // Every connection is a fresh stream; what the old one still had under way is dropped.
  void connect() {
    ws_ = std::make_unique<websocket::stream<beast::tcp_stream>>(io_.get_executor());
    const int generation = ++generation_;
    beast::get_lowest_layer(*ws_).async_connect(
        tcp::endpoint(net::ip::make_address(url_.host), url_.port),
        [self = shared_from_this(), generation](beast::error_code ec) {
          if (generation != self->generation_)
            return;
          if (ec)
            return self->retry("connect", ec);
          auto& ws = *self->ws_;
          beast::get_lowest_layer(ws).expires_never();
          beast::get_lowest_layer(ws).socket().set_option(tcp::no_delay(true), ec);
          websocket::stream_base::timeout t =
              websocket::stream_base::timeout::suggested(beast::role_type::client);
          ws.set_option(t);
          ws.async_handshake(self->url_.host, self->url_.target,
                             [self, generation](beast::error_code ec2) {
                               if (generation != self->generation_)
                                 return;
                               if (ec2)
                                 return self->retry("handshake", ec2);
                               self->connected();
                             });
        });
  }

  void connected() {
    figures_.connecting--;
    figures_.open++;
    open_ = true;
    attempts_ = 0;
    ws_->text(true);
    read();
    if (redirecting_) {
      // The seat waits at the process the redirect named: resume it there.
      redirecting_ = false;
      protocol::CallFrame resume;
      resume.call = protocol::kResumeCall;
      resume.token = std::move(redirectToken_);
      redirectToken_.clear();
      send(resume);
      return;
    }
    opened();
  }

  // A Redirect: the server closes this connection; the seat is resumed at the process it names,
  // through the balancer with ?node=NAME, or at that node's own address when the generator was
  // told it (servers reached directly). At most 3 in a row without a "Resumed", as the host does.
  void redirect(std::string_view text) {
    std::optional<protocol::RedirectFrame> r = protocol::readRedirectFrame(text);
    if (!r) {
      figures_.errors++;
      return;
    }
    if (++redirectsInRow_ > 3) {
      beast::error_code none;
      return fail("redirect (a fourth in a row)", none);
    }
    figures_.redirects++;
    url_ = withNode(home_, r->node);
    for (const auto& [name, address] : options_.nodes)
      if (name == r->node)
        if (auto direct = parseWsUrl(address))
          url_ = *direct;
    redirectToken_ = std::move(r->token);
    redirecting_ = true;
  }

  void opened();
  void seatedOrRefused(bool seated);
  void ended();
  void dropped();
  void fail(const char* what, const beast::error_code& ec);

  void send(const protocol::CallFrame& call) {
    if (redirecting_ && call.call != protocol::kResumeCall)
      return;  // a redirect answers the seat call itself; nothing else is asked meanwhile
    outbox_.push_back(protocol::writeCallFrame(call));
    if (outbox_.size() == 1)
      writeNext();
  }

  void writeNext() {
    const int generation = generation_;
    ws_->async_write(net::buffer(outbox_.front()),
                     [self = shared_from_this(), generation](beast::error_code ec, std::size_t) {
                       if (generation != self->generation_)
                         return;
                       if (ec) {
                         if (self->redirecting_)
                           return;  // the redirecting server closed: this connection is over
                         return self->fail("write", ec);
                       }
                       self->figures_.sent++;
                       self->outbox_.pop_front();
                       if (!self->outbox_.empty())
                         self->writeNext();
                     });
  }

  void read() {
    const int generation = generation_;
    ws_->async_read(
        buffer_, [self = shared_from_this(), generation](beast::error_code ec, std::size_t) {
          if (generation != self->generation_)
            return;
          if (ec) {
            self->figures_.open--;
            self->open_ = false;
            if (self->redirecting_ && !self->failed_) {
              self->outbox_.clear();
              self->buffer_.consume(self->buffer_.size());
              self->figures_.connecting++;
              self->connect();
              return;
            }
            self->figures_.dropped++;
            self->dropped();
            return;
          }
          self->figures_.received++;
          const auto data = self->buffer_.data();
          self->handle(std::string_view(static_cast<const char*>(data.data()), data.size()));
          self->buffer_.consume(self->buffer_.size());
          self->read();
        });
  }

  void handle(std::string_view text) {
    std::optional<protocol::EventFrame> frame = protocol::readEventFrame(text);
    if (!frame)
      return;
    const std::string& event = frame->event;
    const char* data = frame->data ? frame->data->c_str() : "";
    if (redirecting_)
      return;  // the server acts on nothing after its Redirect, and neither does the player
    if (event == protocol::kRedirectEvent) {
      redirect(text);
    } else if (event == protocol::kResumedEvent) {
      // Seated at the table the redirect led to.
      redirectsInRow_ = 0;
      if (!seated_) {
        seated_ = true;
        figures_.seated++;
        seatedOrRefused(true);
      }
    } else if (event == protocol::kJoinResponse.name) {
      auto m = protocol::readJoinMessage(data);
      if (m && m->userId == account_ && !seated_) {
        seated_ = true;
        figures_.seated++;
        seatedOrRefused(true);
      }
    } else if (event == protocol::kNoUserResponse.name) {
      if (!seated_)
        seatedOrRefused(false);
    } else if (event == protocol::kStartResponse.name) {
      figures_.started++;
    } else if (event == protocol::kTurnResponse.name) {
      auto m = protocol::readTurnMessage(data);
      if (!m || m->userId != account_)
        return;
      wait(options_.rollWait, [this] {
        sentAt_ = Clock::now();
        protocol::CallFrame roll;
        roll.call = protocol::kSendDiceValue.name;
        roll.value = 3;
        send(roll);
      });
    } else if (event == protocol::kDiceResponse.name) {
      auto m = protocol::readDiceMessage(data);
      if (!m || m->userId != account_)
        return;
      record();
      int token = -1;
      for (int k = 0; k < protocol::kTokensPerSeat && token < 0; ++k)
        if (m->movable[static_cast<std::size_t>(k)])
          token = k;
      if (token < 0)
        return;
      wait(options_.moveWait, [this, token, value = m->value] {
        sentAt_ = Clock::now();
        protocol::CallFrame move;
        move.call = protocol::kSendUserMoves.name;
        move.token = protocol::tokenName(token);
        move.value = value;
        send(move);
      });
    } else if (event == protocol::kMoveResponse.name) {
      auto m = protocol::readMoveMessage(data);
      if (m && m->userId == account_)
        record();
    } else if (event == protocol::kErrorEvent) {
      figures_.errors++;
    } else if (event == protocol::kMatchEndEvent) {
      figures_.matchesEnded++;
      seated_ = false;
      ended();
    }
  }

  void record() {
    if (sentAt_ == Clock::time_point{} || !figures_.measuring)
      return;
    const auto us =
        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sentAt_).count();
    sentAt_ = {};
    std::lock_guard lock(figures_.lock);
    figures_.latencies.push_back(static_cast<std::uint32_t>(us));
  }

  template <class F>
  void wait(int ms, F then) {
    timer_.expires_after(std::chrono::milliseconds(ms));
    timer_.async_wait([self = shared_from_this(), then](beast::error_code ec) {
      if (!ec)
        then();
    });
  }

  net::io_context& io_;
  std::unique_ptr<websocket::stream<beast::tcp_stream>> ws_;
  net::steady_timer timer_;
  WsUrl home_;  // where this player connects first
  WsUrl url_;   // where it connects next
  std::string account_;
  const Options& options_;
  Figures& figures_;
  Group& group_;
  beast::flat_buffer buffer_;
  std::deque<std::string> outbox_;
  Clock::time_point sentAt_{};
  bool seated_ = false;
  bool failed_ = false;
  bool open_ = false;
  bool redirecting_ = false;
  std::string redirectToken_;
  int redirectsInRow_ = 0;
  int generation_ = 0;
  int attempts_ = 0;
};

// A table's four players, all on one thread of the generator (a broadcast then wakes one thread
// of the generator, not four). The group asks for its seats once all four are connected, and
// again once all four have heard of their match's end.
class Group {
 public:
  Group(net::io_context& io, Seating& seating) : io_(io), seating_(seating) {}
  std::vector<std::shared_ptr<Bot>> bots;

  void opened() {
    if (++ready_ == static_cast<int>(bots.size()))
      seating_.whenOpen(io_.get_executor(), [this] { seat(); });
  }
  void ended() {
    if (++ready_ == static_cast<int>(bots.size()))
      seat();
  }
  void answered() {
    if (--awaiting_ == 0 && holding_) {
      holding_ = false;
      seating_.release();
    }
  }
  void failed() {
    dead_ = true;
    if (holding_) {
      holding_ = false;
      seating_.release();
    }
  }

 private:
  void seat() {
    ready_ = 0;
    if (dead_)
      return;
    seating_.acquire(io_.get_executor(), [this] {
      holding_ = true;
      for (auto& b : bots)
        if (!b->alive())
          dead_ = true;
      if (dead_) {
        holding_ = false;
        seating_.release();
        return;
      }
      awaiting_ = static_cast<int>(bots.size());
      for (auto& b : bots)
        b->join();
    });
  }

  net::io_context& io_;
  Seating& seating_;
  int ready_ = 0;
  int awaiting_ = 0;
  bool holding_ = false;
  bool dead_ = false;
};

void Bot::join() {
  protocol::CallFrame call;
  call.call = protocol::kNewUserJoin.name;
  call.userId = account_;
  call.userName = "bot";
  call.tableLimit = 4;
  call.entryFee = 0;
  send(call);
}

void Bot::opened() {
  group_.opened();
}

void Bot::seatedOrRefused(bool) {
  group_.answered();
}

void Bot::ended() {
  group_.ended();
}

void Bot::dropped() {
  group_.failed();
}

void Bot::fail(const char* what, const beast::error_code& ec) {
  if (!failed_) {
    failed_ = true;
    if (figures_.errors++ < 3)
      std::fprintf(stderr, "bench_match_server: %s failed: %s\n", what, ec.message().c_str());
    group_.failed();
  }
}

void raiseFileLimit(rlim_t want) {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  if (r.rlim_cur >= want)
    return;
  r.rlim_cur = std::min<rlim_t>(want, r.rlim_max);
  setrlimit(RLIMIT_NOFILE, &r);
  rlimit bigger{want, want};
  setrlimit(RLIMIT_NOFILE, &bigger);  // root may raise the hard limit too
}

struct ProcSample {
  double cpuSeconds = 0;
  long rssKb = 0;
};

ProcSample sample(pid_t pid) {
  ProcSample s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close != std::string::npos) {
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14)
        utime = std::stoul(field);
      if (i == 15)
        stime = std::stoul(field);
    }
    s.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0)
      s.rssKb = std::stol(line.substr(6));
  return s;
}

// The `n` cores that were idlest over half a second: on a shared machine the server should not
// share its cores with somebody else's work.
std::vector<int> idlestCores(int cores, int n) {
  auto idle = [] {
    std::vector<unsigned long long> out;
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
      if (line.rfind("cpu", 0) != 0 || line.size() < 4 ||
          !std::isdigit(static_cast<unsigned char>(line[3])))
        continue;
      std::istringstream f(line);
      std::string name;
      unsigned long long v[5] = {};
      f >> name >> v[0] >> v[1] >> v[2] >> v[3] >> v[4];
      out.push_back(v[3] + v[4]);
    }
    return out;
  };
  const auto a = idle();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto b = idle();
  std::vector<int> order;
  for (int c = 0; c < cores && c < static_cast<int>(std::min(a.size(), b.size())); ++c)
    order.push_back(c);
  std::stable_sort(order.begin(), order.end(),
                   [&](int x, int y) { return b[x] - a[x] > b[y] - a[y]; });
  order.resize(std::min<std::size_t>(order.size(), static_cast<std::size_t>(n)));
  std::sort(order.begin(), order.end());
  return order;
}

std::vector<int> numberList(const char* text) {
  std::vector<int> out;
  std::stringstream list(text);
  std::string item;
  while (std::getline(list, item, ','))
    out.push_back(std::atoi(item.c_str()));
  return out;
}

std::string coreList(const std::vector<int>& cores) {
  std::string out;
  for (int c : cores)
    out += (out.empty() ? "" : ",") + std::to_string(c);
  return out;
}

double percentile(std::vector<std::uint32_t>& v, double p) {
  if (v.empty())
    return 0;
  const std::size_t i =
      std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(i), v.end());
  return v[i] / 1000.0;
}

int runLevel(Options o);

constexpr const char* kUsage =
    "usage: bench_match_server [--levels N,N,...|--players N] [--warmup S] [--window S]\n"
    "                          [--threads T] [--match-threads N] [--server-cores C,C,...]\n"
    "                          [--roll-wait MS] [--move-wait MS]\n"
    "The server runs on N cores (--server-cores, else the N idlest) with N threads; the\n"
    "generator on the cores it may use but those (start it under taskset to choose them).\n"
    "Defaults: --warmup 10 --window 60 --match-threads 1 --roll-wait 500 --move-wait 300.\n"
    "\n"
    "usage: bench_match_server --target URL[,URL...] --store LOCATION [--node NAME=URL,...]\n"
    "                          [--pids NAME=PID,...] [--redis FILE-OR-URL] [--players N] ...\n"
    "Drives servers that run already: a table's four players go to one target, the tables to\n"
    "each target in turn; the accounts are made in the store LOCATION the servers use. A\n"
    "Redirect is followed to the target with ?node=NAME, or to NAME's own URL given by --node.\n"
    "--pids names the processes whose CPU and memory are reported; --redis the Redis server\n"
    "whose commands a second are (a redis:// URL, or a file holding one).\n";

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // The profile's levels up to what one process may hold here: each side of a connection is a
  // file, and the open-file limit of this machine's processes is 20,000.
  std::vector<int> levels = {400, 2000, 4000, 6000, 8000, 16000};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--help" || std::string(argv[i]) == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    const int v = std::atoi(argv[i + 1]);
    if (k == "--players")
      levels = {v / 4 * 4};
    else if (k == "--levels") {
      levels.clear();
      std::stringstream list(argv[i + 1]);
      std::string item;
      while (std::getline(list, item, ','))
        levels.push_back(std::atoi(item.c_str()) / 4 * 4);
    } else if (k == "--warmup")
      o.warmup = v;
    else if (k == "--window")
      o.window = v;
    else if (k == "--threads")
      o.threads = v;
    else if (k == "--core" || k == "--server-cores")
      o.serverCores = numberList(argv[i + 1]);
    else if (k == "--match-threads")
      o.matchThreads = std::max(1, v);
    else if (k == "--roll-wait")
      o.rollWait = v;
    else if (k == "--move-wait")
      o.moveWait = v;
    else if (k == "--target") {
      std::stringstream list(argv[i + 1]);
      std::string item;
      while (std::getline(list, item, ','))
        o.targets.push_back(item);
    } else if (k == "--node" || k == "--pids") {
      std::stringstream list(argv[i + 1]);
      std::string item;
      while (std::getline(list, item, ',')) {
        const auto eq = item.find('=');
        if (eq == std::string::npos)
          continue;
        if (k == "--node")
          o.nodes.emplace_back(item.substr(0, eq), item.substr(eq + 1));
        else
          o.watched.emplace_back(item.substr(0, eq),
                                 static_cast<pid_t>(std::atoi(item.c_str() + eq + 1)));
      }
    } else if (k == "--store")
      o.store = argv[i + 1];
    else if (k == "--redis")
      o.redis = argv[i + 1];
    else {
      std::fprintf(stderr, "bench_match_server: unknown option %s\n%s", k.c_str(), kUsage);
      return 2;
    }
  }
  for (const std::string& t : o.targets)
    if (!parseWsUrl(t)) {
      std::fprintf(stderr, "bench_match_server: %s is no ws://HOST:PORT/ address\n", t.c_str());
      return 2;
    }
  if (!o.targets.empty() && o.store.empty()) {
    std::fprintf(stderr, "bench_match_server: --target wants --store (where its accounts go)\n");
    return 2;
  }
  int status = 0;
  for (int players : levels) {
    o.players = players;
    status |= runLevel(o);
  }
  return status;
}

namespace {

// Redis's commands so far (with those its scripts ran), or -1 when it cannot be asked.
long long redisCommands(ludo::cluster::RedisPool* redis) {
  if (!redis)
    return -1;
  try {
    const std::string info = redis->command({"INFO", "stats"}).text;
    const std::string key = "total_commands_processed:";
    const auto at = info.find(key);
    return at == std::string::npos ? -1 : std::atoll(info.c_str() + at + key.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_match_server: Redis: %s\n", e.what());
    return -1;
  }
}

int runLevel(Options o) {
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  const bool external = !o.targets.empty();
  // The generator keeps to the cores it was given, less the server's, for its whole run; the
  // server's process gets the server's cores only. Servers that run already are pinned by whoever
  // started them, and the generator keeps the cores it was given.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof(allowed), &allowed);
  if (external)
    o.serverCores.clear();
  else if (o.serverCores.empty())
    o.serverCores = idlestCores(cores, o.matchThreads);
  cpu_set_t serverSet, generatorSet;
  CPU_ZERO(&serverSet);
  CPU_ZERO(&generatorSet);
  for (int c : o.serverCores)
    if (c >= 0 && c < CPU_SETSIZE)
      CPU_SET(c, &serverSet);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed) && !CPU_ISSET(c, &serverSet))
      CPU_SET(c, &generatorSet);
  const int generatorCores = CPU_COUNT(&generatorSet);
  if (generatorCores == 0 || (!external && CPU_COUNT(&serverSet) == 0)) {
    std::fprintf(stderr, "bench_match_server: no cores left for the generator or the server\n");
    return 1;
  }
  if (o.threads <= 0)
    o.threads = std::max(1, std::min(generatorCores, 8));
  sched_setaffinity(0, sizeof(generatorSet), &generatorSet);
  raiseFileLimit(static_cast<rlim_t>(o.players) + 1024);
  {
    rlimit r{};
    getrlimit(RLIMIT_NOFILE, &r);
    if (r.rlim_cur < static_cast<rlim_t>(o.players) + 64)
      std::fprintf(stderr,
                   "bench_match_server: only %llu open files allowed; connections beyond fail\n",
                   static_cast<unsigned long long>(r.rlim_cur));
  }
  signal(SIGPIPE, SIG_IGN);

  // Accounts for every bot, in a store of its own (or in the one the servers use).
  const std::string folder =
      std::filesystem::temp_directory_path() / ("ludo-match-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::vector<std::string> accounts;
  {
    auto store = ludo::server::openStore(external ? o.store : folder + "/bench.sqlite");
    for (int i = 0; i < o.players; ++i) {
      ludo::server::Account a;
      a.id = "bot" + std::to_string(i) + ludo::match::randomHex(8);
      a.name = "Bot " + std::to_string(i);
      a.image = i % 30 + 1;
      store->createAccount(a);
      accounts.push_back(a.id);
    }
  }

  std::unique_ptr<ludo::cluster::RedisPool> redis;
  if (!o.redis.empty()) {
    std::string url = o.redis;
    if (url.rfind("redis://", 0) != 0) {
      std::ifstream file(url);
      std::getline(file, url);
    }
    try {
      redis = std::make_unique<ludo::cluster::RedisPool>(ludo::cluster::RedisAddress::parse(url));
    } catch (const std::exception& e) {
      std::fprintf(stderr, "bench_match_server: no Redis at %s: %s\n", o.redis.c_str(), e.what());
    }
  }

  // The server, alone on its core, in a process of its own (unless the servers run already).
  pid_t server = -1;
  unsigned short port = 0;
  if (!external) {
    int ready[2];
    if (pipe(ready) != 0)
      return 1;
    server = fork();
    if (server == 0) {
      close(ready[0]);
      sched_setaffinity(0, sizeof(serverSet), &serverSet);
      auto store = ludo::server::openStore(folder + "/bench.sqlite");
      ludo::match::MatchConfig config;
      config.port = 0;
      config.threads = o.matchThreads;
      // Every player connects from one address.
      config.maxConnectionsPerAddress = 0;
      config.maxConnections = 0;
      config.fillWithComputers = false;
      config.countdown = std::chrono::hours(1);
      config.startDelay = ludo::match::Millis(0);
      config.noMoveDelay = ludo::match::Millis(0);
      config.stepDelay = ludo::match::Millis(0);
      ludo::match::MatchServer m(*store, config);
      m.start();
      const unsigned short port = m.port();
      if (write(ready[1], &port, sizeof(port)) != sizeof(port))
        _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    if (read(ready[0], &port, sizeof(port)) != sizeof(port)) {
      std::fprintf(stderr, "bench_match_server: the server did not start\n");
      return 1;
    }
  }
  const ProcSample idleServer = external ? ProcSample{} : sample(server);
  std::vector<WsUrl> targets;
  for (const std::string& t : o.targets)
    targets.push_back(*parseWsUrl(t));
  if (targets.empty())
    targets.push_back(WsUrl{"127.0.0.1", port, "/"});

  Figures figures;
  std::vector<std::unique_ptr<net::io_context>> ios;
  for (int t = 0; t < o.threads; ++t)
    ios.push_back(std::make_unique<net::io_context>(1));
  std::vector<std::unique_ptr<net::executor_work_guard<net::io_context::executor_type>>> guards;
  for (auto& io : ios)
    guards.push_back(std::make_unique<net::executor_work_guard<net::io_context::executor_type>>(
        io->get_executor()));
  // Event-loop delay of the generator: a 100 ms tick on every thread, measured for lateness.
  std::vector<std::unique_ptr<net::steady_timer>> ticks;
  std::function<void(net::steady_timer*, Clock::time_point)> tick = [&](net::steady_timer* t,
                                                                        Clock::time_point due) {
    t->expires_at(due);
    t->async_wait([&, t, due](beast::error_code ec) {
      if (ec)
        return;
      const auto late =
          std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - due).count();
      if (figures.measuring) {
        std::uint64_t prev = figures.loopLagMaxUs;
        while (static_cast<std::uint64_t>(late) > prev &&
               !figures.loopLagMaxUs.compare_exchange_weak(prev, late)) {
        }
      }
      tick(t, due + std::chrono::milliseconds(100));
    });
  };
  for (auto& io : ios) {
    ticks.push_back(std::make_unique<net::steady_timer>(*io));
    tick(ticks.back().get(), Clock::now() + std::chrono::milliseconds(100));
  }
  std::vector<std::thread> threads;
  for (auto& io : ios)
    threads.emplace_back([&io] { io->run(); });

  // Connect everybody at a steady pace, a table's four players on one thread; each group is
  // seated once its four are connected, one table at a time, then the matches run.
  Seating seating;
  std::vector<std::unique_ptr<Group>> groups;
  const auto t0 = Clock::now();
  for (int i = 0; i + 3 < o.players; i += 4) {
    net::io_context& io = *ios[static_cast<std::size_t>(i / 4) % ios.size()];
    groups.push_back(std::make_unique<Group>(io, seating));
    Group& group = *groups.back();
    const WsUrl& target = targets[static_cast<std::size_t>(i / 4) % targets.size()];
    for (int k = 0; k < 4; ++k)
      group.bots.push_back(std::make_shared<Bot>(
          io, target, accounts[static_cast<std::size_t>(i) + static_cast<std::size_t>(k)], o,
          figures, group));
    net::post(io, [&group] {
      for (auto& bot : group.bots)
        bot->start();
    });
    // Not more handshakes under way than the server's listen backlog takes.
    while (figures.connecting > 256)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Every connection in and idle (answering the keep-alive only): the server's memory then.
  while (figures.open + figures.errors < static_cast<std::uint64_t>(o.players) &&
         Clock::now() - t0 < std::chrono::seconds(60))
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const ProcSample idleConnections = external ? ProcSample{} : sample(server);
  seating.open();
  while (figures.started < static_cast<std::uint64_t>(o.players) &&
         Clock::now() - t0 < std::chrono::seconds(120))
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const double seatSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  if (external)
    std::printf(
        "match server load: %d players (%d four-player matches) over %s, generator on %d cores, "
        "seated and started in %.1f s, %llu redirects followed\n",
        o.players, o.players / 4,
        [&] {
          std::string all;
          for (const std::string& t : o.targets)
            all += (all.empty() ? "" : ", ") + t;
          return all;
        }()
            .c_str(),
        generatorCores, seatSeconds, static_cast<unsigned long long>(figures.redirects.load()));
  else
    std::printf(
        "match server load: %d players (%d four-player matches), server with %d thread%s on core%s "
        "%s, generator on %d others, seated and started in %.1f s\n",
        o.players, o.players / 4, o.matchThreads, o.matchThreads == 1 ? "" : "s",
        o.serverCores.size() == 1 ? "" : "s", coreList(o.serverCores).c_str(), generatorCores,
        seatSeconds);
  std::this_thread::sleep_for(std::chrono::seconds(o.warmup));

  figures.measuring = true;
  const std::uint64_t received0 = figures.received, sent0 = figures.sent;
  rusage selfBefore{};
  getrusage(RUSAGE_SELF, &selfBefore);
  ProcSample before = external ? ProcSample{} : sample(server), last = before;
  double maxCpu = 0;
  long maxRss = 0;
  // The watched processes: CPU at the start, the last sample, the largest 1 s sample, memory.
  struct Watch {
    ProcSample first, last;
    double maxCpu = 0;
    long maxRss = 0;
  };
  std::vector<Watch> watches;
  for (const auto& w : o.watched)
    watches.push_back({sample(w.second), sample(w.second)});
  const long long commands0 = redisCommands(redis.get());
  for (int s = 0; s < o.window; ++s) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (!external) {
      ProcSample now = sample(server);
      maxCpu = std::max(maxCpu, now.cpuSeconds - last.cpuSeconds);
      maxRss = std::max(maxRss, now.rssKb);
      last = now;
    }
    for (std::size_t w = 0; w < watches.size(); ++w) {
      ProcSample now = sample(o.watched[w].second);
      watches[w].maxCpu = std::max(watches[w].maxCpu, now.cpuSeconds - watches[w].last.cpuSeconds);
      watches[w].maxRss = std::max(watches[w].maxRss, now.rssKb);
      watches[w].last = now;
    }
  }
  const long long commands1 = redisCommands(redis.get());
  figures.measuring = false;
  const double window = o.window;
  const double msgs =
      static_cast<double>(figures.received - received0 + figures.sent - sent0) / window;
  std::vector<std::uint32_t> lat;
  {
    std::lock_guard lock(figures.lock);
    lat = figures.latencies;
  }
  const double maxLat = lat.empty() ? 0 : *std::max_element(lat.begin(), lat.end()) / 1000.0;
  const double p50 = percentile(lat, 0.50), p90 = percentile(lat, 0.90),
               p99 = percentile(lat, 0.99);
  rusage self{};
  getrusage(RUSAGE_SELF, &self);
  const auto seconds = [](const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  };
  const double generatorCpu = seconds(self) - seconds(selfBefore);
  const double serverCpu = last.cpuSeconds - before.cpuSeconds;

  std::printf("  connections held      %llu of %d\n",
              static_cast<unsigned long long>(figures.open.load()), o.players);
  std::printf("  messages per second   %.0f (in and out, at the server)\n", msgs);
  std::printf(
      "  latency at the player on turn, %zu samples over %d s: p50 %.2f ms, p90 %.2f ms, "
      "p99 %.2f ms, max %.2f ms\n",
      lat.size(), o.window, p50, p90, p99, maxLat);
  if (external) {
    // Each process's CPU and memory; the match servers' CPU together for each message of the
    // whole load, as the single server's figure is.
    double matchCpu = 0;
    for (std::size_t w = 0; w < watches.size(); ++w) {
      const double cpu = watches[w].last.cpuSeconds - watches[w].first.cpuSeconds;
      if (o.watched[w].first.rfind("match", 0) == 0)
        matchCpu += cpu;
      std::printf(
          "  %-20s  %.1f%% average, %.0f%% largest 1 s sample (of one core), %.1f MiB resident\n",
          (o.watched[w].first + " CPU").c_str(), 100 * cpu / window, 100 * watches[w].maxCpu,
          watches[w].maxRss / 1024.0);
    }
    if (matchCpu > 0)
      std::printf("  match servers' CPU    %.0f%% of one core in all, %.2f us a message\n",
                  100 * matchCpu / window, msgs > 0 ? 1e6 * matchCpu / window / msgs : 0.0);
    if (commands0 >= 0 && commands1 >= commands0)
      std::printf("  Redis                 %.0f commands a second (with those its scripts ran)\n",
                  static_cast<double>(commands1 - commands0) / window);
    std::printf("  errors %llu, dropped connections %llu, matches ended %llu, redirects %llu\n",
                static_cast<unsigned long long>(figures.errors.load()),
                static_cast<unsigned long long>(figures.dropped.load()),
                static_cast<unsigned long long>(figures.matchesEnded.load()),
                static_cast<unsigned long long>(figures.redirects.load()));
  } else {
    std::printf(
        "  server CPU            %.0f%% average, %.0f%% largest 1 s sample (of one core), %.2f us "
        "a "
        "message\n",
        100 * serverCpu / window, 100 * maxCpu, msgs > 0 ? 1e6 * serverCpu / window / msgs : 0.0);
    const auto perConnection = [&](long rssKb) {
      return o.players ? static_cast<double>(rssKb - idleServer.rssKb) / o.players : 0.0;
    };
    std::printf(
        "  server memory         %.1f MiB resident, %.1f KB a connection beyond the idle %.1f MiB "
        "(%.1f KB with the connections open and idle, before seating)\n",
        maxRss / 1024.0, perConnection(maxRss), idleServer.rssKb / 1024.0,
        perConnection(idleConnections.rssKb));
    std::printf("  errors %llu, dropped connections %llu, matches ended %llu\n",
                static_cast<unsigned long long>(figures.errors.load()),
                static_cast<unsigned long long>(figures.dropped.load()),
                static_cast<unsigned long long>(figures.matchesEnded.load()));
  }
  std::printf(
      "  load generator        %d threads on %d cores, %.0f%% of one core in the window (%.0f%% of "
      "its cores), largest event-loop delay %.1f ms\n",
      o.threads, generatorCores, 100 * generatorCpu / window,
      100 * generatorCpu / window / generatorCores, figures.loopLagMaxUs / 1000.0);
  std::fflush(stdout);

  if (!external) {
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
  }
  for (auto& io : ios)
    io->stop();
  for (auto& t : threads)
    t.join();
  std::filesystem::remove_all(folder);
  return 0;
}

}  // namespace
