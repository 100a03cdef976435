/*
 * Plays the page's side of the bridge over a blocking Beast WebSocket. The constructor connects,
 * shakes hands and starts one reader thread, which does all later reads and files each message as
 * a reply by id, an event, or output of a pane. Callers write from their own threads and then wait
 * on one condition variable, which the reader signals after each message and when the connection
 * ends. A single mutex guards what the reader collects, and a second one keeps writers apart.
 */
#include "support/bridge_client.hpp"

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <map>

namespace bq::test {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

struct BridgeClient::Impl {
  net::io_context ioc;
  websocket::stream<tcp::socket> ws{ioc};
  mutable std::mutex mutex;
  std::condition_variable cv;
  std::map<std::int64_t, BridgeReply> replies;
  std::vector<BridgeEvent> events;
  bool ready = false;
  bool closed = false;
  bool paused = false;
  std::optional<std::size_t> output_limit;
  std::map<std::uint8_t, std::string> output;
  std::map<std::uint8_t, std::uint64_t> output_total;
  // Per pane, unless limited: where each frame's output ends in `output`, and how many frames came before it.
  std::map<std::uint8_t, std::vector<std::pair<std::size_t, std::uint64_t>>> output_frames;
  std::uint64_t frames = 0;                            // frames read so far
  std::int64_t next_id = 1;
  // Separate from `mutex`, so a write that blocks does not stop the reader from storing messages.
  // Where both are held, this one is taken first.
  std::mutex write_mutex;
  std::thread reader;

  void read_loop() {
    try {
      while (true) {
        {
          // The pause is checked between messages only: a read already in progress still delivers
          // its message after pause_reading(true).
          std::unique_lock lock(mutex);
          cv.wait(lock, [&] { return !paused; });
        }
        beast::flat_buffer buffer;
        // Read without the mutex, since this can block for as long as the server is silent and
        // callers must still get at the collected state.
        ws.read(buffer);
        std::string data = beast::buffers_to_string(buffer.data());
        std::lock_guard lock(mutex);
        const std::uint64_t frame = frames++;
        if (!ws.got_text()) {
          // Byte 0 is the kind (1 for output), byte 1 the pane, byte 2 the flags, and the rest is
          // output. For example 01 02 03 68 69 is "hi" for pane 2 with both flags set. Other
          // binary frames are counted in `frames` but otherwise ignored.
          if (data.size() >= 3 && data[0] == 1) {
            const auto pane = static_cast<std::uint8_t>(data[1]);
            auto& out = output[pane];
            out.append(data, 3);
            output_total[pane] += data.size() - 3;
            // Records the end offset after the append: frames of 5 and 3 bytes give ends 5 and 8.
            // With a limit, erasing from the front would shift these offsets, so none are
            // recorded.
            if (!output_limit) output_frames[pane].emplace_back(out.size(), frame);
            if (output_limit && out.size() > *output_limit) out.erase(0, out.size() - *output_limit);
            BridgeEvent e{"pty-output",
                          Json{{"pane_id", pane}, {"clear_screen", (data[2] & 1) != 0},
                               {"has_visible_content", (data[2] & 2) != 0}},
                          output_limit ? std::string() : data.substr(3)};
            events.push_back(std::move(e));
          }
        } else {
          // Parsing without exceptions yields a discarded value for bad JSON; it contains no key,
          // so such a message falls through all the branches.
          auto msg = Json::parse(data, nullptr, false);
          if (msg.contains("type") && msg["type"] == "ready") ready = true;
          else if (msg.contains("event")) events.push_back({msg["event"].get<std::string>(), msg["payload"], {}});
          else if (msg.contains("id")) {
            const auto id = msg["id"].get<std::int64_t>();
            replies[id] = msg.contains("ok") ? BridgeReply{true, msg["ok"], frame} : BridgeReply{false, msg["err"], frame};
          }
        }
        cv.notify_all();
      }
    } catch (...) {
      // Reached when the read fails, which includes a normal close, and also when a message field
      // has an unexpected type. Either way the reader ends, and the waiters are woken so that they
      // do not sit out their timeouts.
      std::lock_guard lock(mutex);
      closed = true;
      cv.notify_all();
    }
  }

  // A message that the server's close cut off, or that went out whole just as the reader took the
  // server's close (Beast then reports "Operation canceled"), counts as sent: the page simply gets
  // no answer, and the connection counts as closed.
  void write(const std::string& text) {
    std::lock_guard lock(write_mutex);
    ws.text(true);
    beast::error_code ec;
    ws.write(net::buffer(text), ec);
    if (ec) {
      std::lock_guard state(mutex);
      closed = true;
      cv.notify_all();
    }
  }
};

BridgeClient::BridgeClient(unsigned short port, const std::string& token, BridgeClientOptions options)
    : impl_(std::make_unique<Impl>()) {
  auto& i = *impl_;
  i.ws.next_layer().connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  // Has to be set before the handshake, because the decorator edits that upgrade request.
  i.ws.set_option(websocket::stream_base::decorator([origin = options.origin](websocket::request_type& req) {
    if (!origin.empty()) req.set(beast::http::field::origin, origin);
  }));
  // 256u << 20 is 268,435,456 bytes (256 MiB), well above Beast's default limit for one message.
  i.ws.read_message_max(256u << 20);
  i.ws.handshake("127.0.0.1:" + std::to_string(port), "/bridge");
  i.reader = std::thread([&i] { i.read_loop(); });
  if (options.send_hello) {
    const auto& t = options.token_override.empty() ? token : options.token_override;
    Json hello{{"type", "hello"}, {"token", t}};
    if (!options.page.empty()) hello["page"] = options.page;
    i.write(hello.dump());
    std::unique_lock lock(i.mutex);
    // Running out of time is not an error here; the caller finds out through ready().
    i.cv.wait_for(lock, std::chrono::seconds(5), [&] { return i.ready || i.closed; });
  }
}

BridgeClient::~BridgeClient() {
  // A paused reader sleeps on the condition variable and would not notice the socket closing, so
  // join() below would hang without this.
  pause_reading(false);
  beast::error_code ec;
  impl_->ws.next_layer().shutdown(tcp::socket::shutdown_both, ec);
  impl_->ws.next_layer().close(ec);
  if (impl_->reader.joinable()) impl_->reader.join();
}

bool BridgeClient::ready() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->ready;
}

bool BridgeClient::closed() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->closed;
}

std::int64_t BridgeClient::send_call(const std::string& cmd, const Json& args) {
  std::int64_t id;
  {
    std::lock_guard lock(impl_->mutex);
    // The lock is released before write(), which takes the same non-recursive mutex when sending
    // fails.
    id = impl_->next_id++;
  }
  impl_->write(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
  return id;
}

void BridgeClient::send_text(const std::string& text) { impl_->write(text); }

std::optional<BridgeReply> BridgeClient::wait_reply(std::int64_t id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->cv.wait_for(lock, timeout, [&] { return impl_->replies.contains(id) || impl_->closed; })) return std::nullopt;
  // Looked up even when the connection has closed, so a reply that arrived before the close is
  // still returned. It stays in the map and can be waited for again.
  auto it = impl_->replies.find(id);
  if (it == impl_->replies.end()) return std::nullopt;
  return it->second;
}

std::optional<BridgeReply> BridgeClient::call(const std::string& cmd, const Json& args, std::chrono::milliseconds timeout) {
  return wait_reply(send_call(cmd, args), timeout);
}

std::optional<BridgeEvent> BridgeClient::wait_event(const std::function<bool(const BridgeEvent&)>& match,
                                                    std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  std::optional<BridgeEvent> found;
  // Each wake-up rescans the list from the start. `match` runs with the mutex held, so it must not
  // call this client's own methods, which would lock it again.
  impl_->cv.wait_for(lock, timeout, [&] {
    for (const auto& e : impl_->events) {
      if (match(e)) {
        found = e;
        return true;
      }
    }
    return impl_->closed;
  });
  return found;
}

std::vector<BridgeEvent> BridgeClient::events() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->events;
}

std::string BridgeClient::pty_output(std::uint8_t pane_id) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->output.find(pane_id);
  return it == impl_->output.end() ? std::string() : it->second;
}

std::uint64_t BridgeClient::pty_output_total(std::uint8_t pane_id) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->output_total.find(pane_id);
  return it == impl_->output_total.end() ? 0 : it->second;
}

void BridgeClient::limit_output(std::size_t bytes) {
  std::lock_guard lock(impl_->mutex);
  impl_->output_limit = bytes;
}

void BridgeClient::pause_reading(bool paused) {
  std::lock_guard lock(impl_->mutex);
  impl_->paused = paused;
  impl_->cv.notify_all();
}

bool BridgeClient::wait_output(std::uint8_t pane_id, const std::string& needle, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pty_output(pane_id).find(needle) != std::string::npos) return true;
    std::unique_lock lock(impl_->mutex);
    // pty_output() locks for itself, so a frame can arrive between the check and this wait and its
    // signal be missed; the 50 ms cap bounds that delay. A closed connection does not end the loop
    // early.
    impl_->cv.wait_for(lock, std::chrono::milliseconds(50));
  }
  return pty_output(pane_id).find(needle) != std::string::npos;
}

std::optional<std::uint64_t> BridgeClient::wait_output_from(std::uint8_t pane_id, std::size_t from, const std::string& needle,
                                                            std::chrono::milliseconds timeout) {
  std::unique_lock lock(impl_->mutex);
  const auto found_at = [&]() -> std::size_t {
    const auto it = impl_->output.find(pane_id);
    // Output no longer than `from` has nothing to search yet. A match must start at `from` or
    // later, so a needle straddling that offset does not count.
    if (it == impl_->output.end() || it->second.size() <= from) return std::string::npos;
    return it->second.find(needle, from);
  };
  if (!impl_->cv.wait_for(lock, timeout, [&] { return found_at() != std::string::npos || impl_->closed; })) return std::nullopt;
  const auto at = found_at();
  if (at == std::string::npos) return std::nullopt;
  // The frame that brought the needle's last byte.
  const auto end = at + needle.size();
  // Ends rise in arrival order, so the first one at or past the needle's end is the frame that
  // completed it: with ends 5 and 8, a needle ending at 7 belongs to the second.
  for (const auto& [frame_end, frame] : impl_->output_frames[pane_id]) {
    if (frame_end >= end) return frame;
  }
  return std::nullopt;
}

}  // namespace bq::test
