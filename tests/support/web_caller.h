#pragma once
// A browser caller of the tests' own: an HTTP request or a WebSocket
// written by hand on a real TCP connection, so that a test can send what no
// browser would (unmasked frames, oversized frames, bad UTF-8) and see the
// host's answer byte for byte. The screen it builds is the door's UTF-8.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/door_host_harness.h"

namespace kavro::test {

// The web listener's port, from the host's log.
int WebPort(Host& host);

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

using Headers = std::vector<std::pair<std::string, std::string>>;

// One request on a connection of its own (from the loopback address source,
// when given); the reply read to its end.
HttpReply HttpGet(int port, std::string_view target, const Headers& headers = {}, const std::string& source = "");

// A connection to the web listener from the loopback address source (empty:
// the system's), blocking.
int ConnectWeb(int port, const std::string& source = "");

// The sample key of RFC 6455 and the accept value that belongs to it.
inline constexpr std::string_view kSampleKey = "dGhlIHNhbXBsZSBub25jZQ==";
inline constexpr std::string_view kSampleAccept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

struct Handshake {
  std::string target = "/ws";
  std::string host;    // empty: 127.0.0.1:<port>
  std::string origin;  // empty: none (not a page)
  bool key = true;
  std::string version = "13";  // Sec-WebSocket-Version
  Headers extra;
  int receive_buffer = 0;  // SO_RCVBUF before connecting (a browser that reads slowly)
  std::string source;      // the loopback address to call from (127.0.0.0/8); empty: the system's
};

enum Opcode : std::uint8_t { kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };

// One frame as a browser sends it (masked), or unmasked.
std::string Frame(std::uint8_t opcode, std::string_view payload, bool masked = true);

class WebCaller : public ScreenFeed {
 public:
  WebCaller(int port, const Handshake& handshake = {});
  ~WebCaller() override;

  // The handshake's answer: 101 when the WebSocket is open.
  const HttpReply& reply() const { return reply_; }

  // A frame as the browser would send it (masked), or as told.
  void SendFrame(std::uint8_t opcode, std::string_view payload, bool masked = true);
  void Send(std::string_view keys) { SendFrame(kBinary, keys); }
  void SendText(std::string_view keys) { SendFrame(kText, keys); }

  // Pings are answered with their payload unless this is off.
  void AnswerPings(bool answer) { answer_pings_ = answer; }
  const std::vector<std::string>& pings() const { return pings_; }
  const std::vector<std::string>& pongs() const { return pongs_; }
  // The close code the host sent; nullopt before its close frame.
  std::optional<int> close_code() const { return close_code_; }
  // The reason text of the host's close frame.
  const std::string& close_reason() const { return close_reason_; }
  // Every opcode received, in order.
  const std::vector<std::uint8_t>& opcodes() const { return opcodes_; }
  // The text messages received, in order.
  const std::vector<std::string>& texts() const { return texts_; }

  // Pumps until the host's close frame or the connection's end.
  bool WaitForClose(Ms timeout);

  void HangUp();
  int fd() const { return fd_; }

 protected:
  int ReadFd() const override { return fd_; }
  void Take(std::string_view bytes) override;

 private:
  int fd_ = -1;
  HttpReply reply_;
  std::string frames_;  // received, not yet whole
  bool answer_pings_ = true;
  std::vector<std::string> pings_;
  std::vector<std::string> pongs_;
  std::vector<std::uint8_t> opcodes_;
  std::vector<std::string> texts_;
  std::optional<int> close_code_;
  std::string close_reason_;
};

}  // namespace kavro::test
