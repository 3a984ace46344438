/*
 * Speaks the browser's side of HTTP and of WebSocket framing by hand over a loopback TCP
 * connection. A WebCaller sends its upgrade request and reads the answer while the socket still
 * blocks, then makes it non-blocking for the frames that follow. Incoming bytes gather in frames_
 * until a frame is whole; Take then sorts it by opcode into the recorded lists or the screen, and
 * answers pings and closes through SendFrame. HttpGet uses the same request and reply helpers for
 * one exchange that lasts until the connection ends.
 */
#include "tests/support/web_caller.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace kavro::test {

namespace {

int Connect(int port, int receive_buffer, const std::string& source = "") {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connect, because TCP settles its window scaling in the connection handshake; a
  // small buffer set later would not limit the window in the same way.
  if (fd >= 0 && receive_buffer > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  if (fd >= 0 && !source.empty()) {
    // The port stays 0, so the system picks a free one and only the source address is fixed.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      throw std::runtime_error("cannot call from " + source);
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    throw std::runtime_error("cannot connect to the web listener");
  }
  return fd;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Reads until the end of the headers (and, with to_end, of the connection);
// the head parsed into reply, what followed the head returned.
std::string ReadReply(int fd, HttpReply& reply, bool to_end) {
  std::string in;
  // One deadline covers the whole reply, however many reads it takes; the 100 ms poll lets it be
  // checked even when nothing arrives.
  const auto deadline = SteadyClock::now() + kStateTimeout;
  std::size_t head_end = std::string::npos;
  while (SteadyClock::now() < deadline) {
    // The search covers all bytes so far, so a blank line split between two reads is still found.
    // With to_end it is skipped and the loop runs until the connection ends or time is up.
    if (!to_end && (head_end = in.find("\r\n\r\n")) != std::string::npos) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[8192];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<std::size_t>(n));
  }
  head_end = in.find("\r\n\r\n");
  // Without a complete head, reply keeps its status of 0 and gets no headers.
  if (head_end == std::string::npos) return {};
  const std::string head = in.substr(0, head_end);
  // "HTTP/1.1 " is nine characters, so in "HTTP/1.1 101 ..." the number starts at offset 9.
  if (head.size() > 12 && head.compare(0, 5, "HTTP/") == 0) reply.status = std::atoi(head.c_str() + 9);
  std::size_t at = head.find("\r\n");
  // Here at marks the CR LF before the line to be read, which is how the status line is skipped.
  // The last header has no CR LF after it in head, so it runs to the end.
  while (at != std::string::npos) {
    const std::size_t next = head.find("\r\n", at + 2);
    const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      const std::size_t value = line.find_first_not_of(' ', colon + 1);
      // A name that comes twice keeps its last value.
      reply.headers[Lower(line.substr(0, colon))] = value == std::string::npos ? "" : line.substr(value);
    }
    at = next;
  }
  return in.substr(head_end + 4);
}

std::string Request(int port, std::string_view target, const Headers& headers, const std::string& host) {
  std::string out = "GET " + std::string(target) +
                    " HTTP/1.1\r\nHost: " + (host.empty() ? "127.0.0.1:" + std::to_string(port) : host) + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  return out + "\r\n";
}

}  // namespace

int WebPort(Host& host) {
  const std::string line = host.WaitForLog("web on 127.0.0.1:", kStateTimeout);
  const std::size_t at = line.find("127.0.0.1:");
  if (at == std::string::npos) throw std::runtime_error("no web listener: " + host.log());
  return std::atoi(line.c_str() + at + 10);
}

int ConnectWeb(int port, const std::string& source) { return Connect(port, 0, source); }

HttpReply HttpGet(int port, std::string_view target, const Headers& headers, const std::string& source) {
  const int fd = Connect(port, 0, source);
  Headers all = headers;
  // Asks the server to close after its reply, the end that ReadReply waits for below; on a
  // connection kept open it would wait out its whole deadline.
  all.emplace_back("Connection", "close");
  WriteAll(fd, Request(port, target, all, ""));
  HttpReply reply;
  reply.body = ReadReply(fd, reply, true);
  close(fd);
  return reply;
}

WebCaller::WebCaller(int port, const Handshake& handshake) : ScreenFeed(StreamCharset::kUtf8) {
  fd_ = Connect(port, handshake.receive_buffer, handshake.source);
  Headers headers = {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Version", handshake.version}};
  if (handshake.key) headers.emplace_back("Sec-WebSocket-Key", std::string(kSampleKey));
  if (!handshake.origin.empty()) headers.emplace_back("Origin", handshake.origin);
  // Extra headers are added, not substituted, so a name already in the list goes out twice.
  headers.insert(headers.end(), handshake.extra.begin(), handshake.extra.end());
  WriteAll(fd_, Request(port, handshake.target, headers, handshake.host));
  const std::string rest = ReadReply(fd_, reply_, false);
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  // The host's first frames may arrive in the same read as the handshake's answer; they would be
  // lost if not passed on here.
  if (!rest.empty()) Take(rest);
}

WebCaller::~WebCaller() { HangUp(); }

void WebCaller::HangUp() { CloseIfOpen(fd_); }

std::string Frame(std::uint8_t opcode, std::string_view payload, bool masked) {
  std::string frame;
  // The top bit marks a final fragment, so each frame built here is a whole message or the end of
  // one.
  frame.push_back(static_cast<char>(0x80 | opcode));
  const char mask_bit = masked ? '\x80' : '\0';
  if (payload.size() < 126) {
    frame.push_back(static_cast<char>(mask_bit | static_cast<char>(payload.size())));
  } else if (payload.size() <= 0xFFFF) {
    // A length of 126 in the second byte means that the next two bytes hold the real one, high
    // byte first: 300 masked bytes give FE 01 2C.
    frame.push_back(static_cast<char>(mask_bit | 126));
    frame.push_back(static_cast<char>(payload.size() >> 8));
    frame.push_back(static_cast<char>(payload.size() & 0xFF));
  } else {
    frame.push_back(static_cast<char>(mask_bit | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((payload.size() >> shift) & 0xFF));
  }
  // The key is fixed, so the same payload gives the same bytes on every run.
  const char key[4] = {'\x37', '\xfa', '\x21', '\x3d'};
  if (masked) frame.append(key, 4);
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame.push_back(masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i]);
  }
  return frame;
}

void WebCaller::SendFrame(std::uint8_t opcode, std::string_view payload, bool masked) {
  const std::string frame = Frame(opcode, payload, masked);
  // A send to a host that has closed may fail; what the host sent is read after.
  std::string_view rest = frame;
  while (!rest.empty() && fd_ >= 0) {
    const ssize_t n = send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    // The socket is non-blocking by now, so a full send buffer shows as EAGAIN; the poll waits for
    // room instead of spinning.
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      pollfd p{fd_, POLLOUT, 0};
      poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

void WebCaller::Take(std::string_view bytes) {
  frames_.append(bytes);
  for (;;) {
    // Each pass takes one whole frame off the front. Any return for want of bytes leaves frames_
    // untouched, so the next call starts again at the same header.
    if (frames_.size() < 2) return;
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(frames_[i]); };
    const std::uint8_t opcode = at(0) & 0x0F;
    std::size_t length = at(1) & 0x7F;
    std::size_t head = 2;
    if (length == 126) {
      if (frames_.size() < 4) return;
      length = (std::size_t{at(2)} << 8) | at(3);
      head = 4;
    } else if (length == 127) {
      if (frames_.size() < 10) return;
      length = 0;
      for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | at(i);
      head = 10;
    }
    if (at(1) & 0x80) head += 4;  // a server never masks; a test would see it below
    if (frames_.size() < head + length) return;
    const std::string payload = frames_.substr(head, length);
    frames_.erase(0, head + length);
    opcodes_.push_back(opcode);
    if (opcode == kText) {
      // The host's messages to the page (what it knows of its call); the
      // door's bytes come in binary frames.
      texts_.push_back(payload);
    } else if (opcode == kBinary || opcode == 0) {
      Record(payload);
      FeedScreen(payload);
    } else if (opcode == kPing) {
      pings_.push_back(payload);
      if (answer_pings_) SendFrame(kPong, payload);
    } else if (opcode == kPong) {
      pongs_.push_back(payload);
    } else if (opcode == kClose) {
      // The code is two bytes, high first: 03 E8 is 1000. A close frame without one is recorded as
      // 1005, the protocol's number for no code received.
      close_code_ = payload.size() >= 2
                        ? (static_cast<std::uint8_t>(payload[0]) << 8) | static_cast<std::uint8_t>(payload[1])
                        : 1005;
      if (payload.size() > 2) close_reason_ = payload.substr(2);
      // As a browser does: the close answered with its code, then the
      // connection let go.
      SendFrame(kClose, payload.substr(0, 2));
      HangUp();
      // Whatever follows the close frame stays unparsed.
      return;
    }
  }
}

bool WebCaller::WaitForClose(Ms timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  while (!close_code_ && !ended() && SteadyClock::now() < deadline) Pump(20ms);
  // False only when the time ran out with neither a close frame nor the connection's end; a caller
  // who needs the frame itself checks close_code().
  return close_code_.has_value() || ended();
}

}  // namespace kavro::test
