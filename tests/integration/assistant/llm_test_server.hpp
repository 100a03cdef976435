/*
 * Accepts connections on one thread and serves each on a thread of its own, which reads a single
 * request, stores it and then hands the socket to the handler. The request is stored before the
 * handler runs, so a client that has received any of the answer can already find its request in
 * the record. Handlers may run at the same time and must guard what they share. The destructor
 * waits for them all, so a handler that blocks also holds up the end of its test.
 */
#pragma once
// A small OpenAI-compatible HTTP server on 127.0.0.1 for the assistant's tests: each connection gets a
// thread, its request is parsed and recorded, then the test's handler answers through raw socket writes
// (so it can pause between chunks, stay silent, or send broken bytes).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace bq::assistant::test {

// If a header is repeated, the last value wins.
struct RecordedRequest {
  std::string method, path;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Borrows the socket and does not close it; the serving thread does that when the handler returns,
// so a handler must not keep the reference.
class Connection {
public:
  explicit Connection(int fd) : fd_(fd) {}
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // A send may take only part of the bytes, so the loop continues with the rest. MSG_NOSIGNAL
      // turns a write to a closed peer into an error result; otherwise SIGPIPE would by default
      // end the whole test process.
      const auto n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Each extra header must end in its own CRLF, because the blank line that closes the head
  // follows directly. With no Content-Length given, the body runs until the connection closes,
  // which is what the streaming handlers rely on.
  void head(int status, std::string_view type, std::string_view extra = "") {
    send("HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: " + std::string(type) +
         "\r\nConnection: close\r\n" + std::string(extra) + "\r\n");
  }
  void whole(int status, std::string_view type, std::string_view body) {
    head(status, type, "Content-Length: " + std::to_string(body.size()) + "\r\n");
    send(body);
  }
  void sse_chunk(std::string_view content) { sse_chunk_sent(content); }
  // False once the client is gone.
  bool sse_chunk_sent(std::string_view content) {
    std::string escaped;
    for (char c : content) {
      // Only quotes and backslashes are escaped, so the content must be free of newlines and other
      // control characters to give valid JSON.
      if (c == '"' || c == '\\') escaped += '\\';
      escaped += c;
    }
    return send("data: {\"choices\":[{\"delta\":{\"content\":\"" + escaped + "\"}}]}\n\n");
  }
  // True once the client closed its end (reads return 0 or fail) within the time.
  bool wait_peer_closed(std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    char buf[256];
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      // Polls in steps of 50 ms so the deadline is noticed while the client is silent. Bytes that
      // do arrive are read and dropped.
      if (::poll(&p, 1, 50) > 0) {
        const auto n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return true;
      }
    }
    return false;
  }

private:
  int fd_;
};

class LlmTestServer {
public:
  using Handler = std::function<void(const RecordedRequest&, Connection&)>;

  explicit LlmTestServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in the address is still 0 here, so the system picks a free one; getsockname then
    // reads it back for the base URL.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("test server cannot listen");
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::jthread([this](std::stop_token stop) { accept_loop(stop); });
  }
  ~LlmTestServer() {
    acceptor_.request_stop();
    // The acceptor ends first, so no connection thread can be added after the list is taken.
    acceptor_.join();
    ::close(listen_fd_);
    std::vector<std::thread> connections;
    {
      std::lock_guard lock(mutex_);
      // The threads are moved out and joined without the lock. A serving thread needs the same
      // mutex to store its request, so joining while holding it could deadlock.
      connections.swap(connections_);
    }
    for (auto& t : connections) t.join();
  }

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

private:
  void accept_loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The timeout lets the loop look at the stop token about every 50 ms; a plain blocking
      // accept would not wake up for it.
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string in;
    char buf[4096];
    std::size_t header_end = std::string::npos;
    // A read may end anywhere, so the whole buffer is searched again each time. It may also bring
    // the first bytes of the body, which are picked up after the headers are parsed.
    while ((header_end = in.find("\r\n\r\n")) == std::string::npos) {
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return (void)::close(fd);
      in.append(buf, static_cast<std::size_t>(n));
    }
    RecordedRequest r;
    const std::string head = in.substr(0, header_end);
    std::size_t at = head.find("\r\n");
    const std::string first = head.substr(0, at);
    r.method = first.substr(0, first.find(' '));
    // Takes what lies between the first and last space. For "POST /v1/chat/completions HTTP/1.1"
    // these are at 4 and 25, so 20 characters are taken from position 5.
    r.path = first.substr(first.find(' ') + 1, first.rfind(' ') - first.find(' ') - 1);
    // Here "at" is the CRLF in front of the next header line. For "GET /v1/models HTTP/1.1" it
    // starts at 23, so the first header begins at 25. The last header has no CRLF after it, and
    // npos then means the rest of the head.
    while (at != std::string::npos && at < head.size()) {
      const auto next = head.find("\r\n", at + 2);
      const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
      if (const auto colon = line.find(':'); colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      }
      at = next;
    }
    std::size_t length = 0;
    if (auto it = r.headers.find("content-length"); it != r.headers.end()) length = std::stoul(it->second);
    r.body = in.substr(header_end + 4);
    // Without a Content-Length the length stays 0, and the body is just what came in with the
    // headers.
    while (r.body.size() < length) {
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      r.body.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(r);
    }
    Connection c(fd);
    // Called without the lock, so a handler that waits does not block other connections or a test
    // reading the requests.
    handler_(r, c);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
  }

  Handler handler_;
  int listen_fd_ = -1;
  unsigned short port_ = 0;
  mutable std::mutex mutex_;  // guards requests_ and connections_
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  // Members are destroyed in reverse order, so the thread that uses the others is gone before they
  // are.
  std::jthread acceptor_;  // keep last
};

}  // namespace bq::assistant::test
