// The simulator's record: names of devices and operations, the ordered calls kept in memory when asked
// (bounded), the JSON-lines file, and the injected failures, forced results and short writes.
#include "devsim.h"
#include "devsim_internal.h"

#include "host.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devsim {

using namespace detail;

// Both name functions give "?" for a value outside the listed enumerators.
const char *dev_name(Dev d) {
  switch (d) {
  case Dev::Ept: return "ept";
  case Dev::Audio: return "halaudio";
  case Dev::Ringer: return "ringer";
  case Dev::Proc: return "proc";
  case Dev::File: return "file";
  case Dev::Shell: return "shell";
  case Dev::Sleep: return "sleep";
  }
  return "?";
}

const char *op_name(Op o) {
  switch (o) {
  case Op::Open: return "open";
  case Op::Close: return "close";
  case Op::Ioctl: return "ioctl";
  case Op::Read: return "read";
  case Op::Write: return "write";
  case Op::FileSize: return "file_size";
  case Op::Shell: return "shell";
  case Op::Sleep: return "sleep";
  }
  return "?";
}

namespace {

void json_str(std::string &o, const std::string &s) {
  o += '"';
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      o += '\\';
      o += static_cast<char>(ch);
    } else if (ch < 0x20 || ch >= 0x7F) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", ch);
      o += b;
    } else {
      o += static_cast<char>(ch);
    }
  }
  o += '"';
}

// The whole line in one write(2), so that a reader of the file (a test, while the process runs) finds
// it there at once or not at all; only a short write (a full disk) needs a second one for the rest.
void write_line(int fd, const std::string &line) {
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    // An error or a zero-byte write ends the loop, and any part of the line already written stays
    // in the file.
    if (n <= 0)
      return;
    done += static_cast<size_t>(n);
  }
}

// Two lowercase hex digits per byte: {0x0A, 0xFF} gives "0aff".
void json_hex(std::string &o, const std::vector<uint8_t> &v) {
  static const char d[] = "0123456789abcdef";
  o += '"';
  for (uint8_t b : v) {
    o += d[b >> 4];
    o += d[b & 15];
  }
  o += '"';
}

} // namespace

bool Simulator::trace_to(const char *path) {
  // Opened for appending: every line lands at the file's end, after whatever else was written there.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
  // The new file is opened before taking mu_. A previous trace descriptor is closed and replaced
  // under the lock.
  if (fd < 0)
    return false;
  std::lock_guard<std::mutex> lk(mu_);
  if (trace_ >= 0)
    ::close(trace_);
  trace_ = fd;
  return true;
}

std::vector<Call> Simulator::calls() const {
  std::lock_guard<std::mutex> lk(mu_);
  // Kept calls come back oldest first, as a copy.
  return std::vector<Call>(calls_.begin(), calls_.end());
}

std::vector<Call> Simulator::calls(Dev d) const {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<Call> out;
  for (const Call &c : calls_)
    if (c.dev == d)
      out.push_back(c);
  return out;
}

std::vector<Call> Simulator::calls(Dev d, unsigned long request) const {
  std::lock_guard<std::mutex> lk(mu_);
  std::vector<Call> out;
  for (const Call &c : calls_)
    if (c.dev == d && c.op == Op::Ioctl && c.request == request)
      out.push_back(c);
  return out;
}

void Simulator::clear_calls() {
  std::lock_guard<std::mutex> lk(mu_);
  calls_.clear();
  // Only the kept calls and their byte count reset; dropped_ keeps counting.
  keptBytes_ = 0;
}

uint64_t Simulator::dropped_calls() const {
  std::lock_guard<std::mutex> lk(mu_);
  return dropped_;
}

void Simulator::fail(Dev d, Op o, unsigned long request, int err, int count) {
  std::lock_guard<std::mutex> lk(mu_);
  // A request of 0 matches any request of that device and operation (see take_fault).
  faults_.push_back(Fault{d, o, request, Kind::Fail, err, count});
}

void Simulator::force(Dev d, Op o, unsigned long request, long result, int count) {
  std::lock_guard<std::mutex> lk(mu_);
  faults_.push_back(Fault{d, o, request, Kind::Force, result, count});
}

void Simulator::short_writes(Dev d, size_t max_bytes, int count) {
  std::lock_guard<std::mutex> lk(mu_);
  // The byte limit rides in the value field, and request 0 makes it match any write on the device.
  faults_.push_back(Fault{d, Op::Write, 0, Kind::Short, static_cast<long>(max_bytes), count});
}

// Picks the first matching fault in the order registered and counts it down, removing it once the
// count reaches 0. A count of 2 fires twice; a count of 0 or less still fires once.
std::optional<Simulator::Fault> Simulator::take_fault(Dev d, Op o, unsigned long request, Kind k) {
  for (size_t i = 0; i < faults_.size(); ++i) {
    Fault &f = faults_[i];
    if (f.dev != d || f.op != o || f.kind != k || (f.request != 0 && f.request != request))
      continue;
    Fault hit = f;
    if (--f.count <= 0)
      faults_.erase(faults_.begin() + static_cast<std::ptrdiff_t>(i));
    return hit;
  }
  return std::nullopt;
}

long Simulator::emit(Call &c) {
  // Every emitted call takes a sequence number, kept or not, so gaps among kept calls show where
  // calls were dropped.
  c.seq = ++seq_;
  if (trace_ >= 0) {
    std::string o;
    // Hex doubles each byte of rec and ref; 128 covers the fixed fields.
    o.reserve(128 + 2 * (c.rec.size() + c.ref.size()));
    o += "{\"seq\":" + std::to_string(c.seq);
    o += ",\"dev\":\"";
    o += dev_name(c.dev);
    o += "\",\"op\":\"";
    o += op_name(c.op);
    o += "\",\"fd\":" + std::to_string(c.fd);
    if (c.op == Op::Open)
      o += ",\"flags\":" + std::to_string(c.flags);
    if (c.op == Op::Ioctl) {
      o += ",\"req\":" + std::to_string(c.request) + ",\"n\":" + std::to_string(c.n()) +
           ",\"arg\":" + std::to_string(c.arg);
    }
    if (c.op == Op::Read || c.op == Op::Write)
      o += ",\"len\":" + std::to_string(c.arg);
    // The size is only written for a lookup that succeeded.
    if (c.op == Op::FileSize && c.result == 0)
      o += ",\"size\":" + std::to_string(c.arg);
    o += ",\"ret\":" + std::to_string(c.result) + ",\"errno\":" + std::to_string(c.err);
    if (!c.text.empty()) {
      o += ",\"text\":";
      json_str(o, c.text);
    }
    if (c.op == Op::Sleep)
      o += ",\"ms\":" + std::to_string(c.ms);
    if (!c.rec.empty()) {
      o += ",\"rec\":";
      json_hex(o, c.rec);
    }
    if (!c.ref.empty()) {
      o += ",\"ref\":";
      json_hex(o, c.ref);
    }
    // Socket fields appear only for modify-stream, as empty strings when sock_addrs found nothing.
    if (c.dev == Dev::Ept && c.request == EPT_IOC_MODIFY_STREAM) {
      const std::pair<const char *, const std::string *> socks[] = {
          {"rtp_local", &c.rtp_local}, {"rtp_peer", &c.rtp_peer},
          {"rtcp_local", &c.rtcp_local}, {"rtcp_peer", &c.rtcp_peer}};
      for (auto &s : socks) {
        o += ",\"";
        o += s.first;
        o += "\":";
        json_str(o, *s.second);
      }
    }
    o += "}\n";
    write_line(trace_, o);
  }
  // The result is read before c is moved into the deque.
  const long result = c.result;
  if (!opt_.keepCalls)
    return result;
  keptBytes_ += c.rec.size() + c.ref.size();
  calls_.push_back(std::move(c));
  // Evicts oldest first until both bounds hold. With maxCalls 3, a fourth call drops the first and
  // dropped_ becomes 1. A single call larger than maxBytes empties the deque, itself included.
  while (!calls_.empty() && (calls_.size() > opt_.maxCalls || keptBytes_ > opt_.maxBytes)) {
    keptBytes_ -= calls_.front().rec.size() + calls_.front().ref.size();
    calls_.pop_front();
    ++dropped_;
  }
  return result;
}

// Formats each address as "ip:port". Local is filled only when the port is nonzero (the socket is
// bound), peer only when getpeername succeeds (the socket is connected). Both stay empty for a
// negative descriptor.
void Simulator::sock_addrs(int fd, std::string &local, std::string &peer) {
  auto fmt = [](const sockaddr_in &a) {
    char ip[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a.sin_addr, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(ntohs(a.sin_port));
  };
  local.clear();
  peer.clear();
  if (fd < 0)
    return;
  sockaddr_in a{};
  socklen_t l = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l) == 0 && a.sin_family == AF_INET &&
      a.sin_port != 0)
    local = fmt(a);
  l = sizeof a;
  if (::getpeername(fd, reinterpret_cast<sockaddr *>(&a), &l) == 0 && a.sin_family == AF_INET)
    peer = fmt(a);
}

} // namespace devsim
