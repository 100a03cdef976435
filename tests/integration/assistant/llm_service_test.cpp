/*
 * Runs the assistant's LLM calls against a local HTTP server and checks both sides of the
 * exchange: what the server received and what the caller got back. A chat call reports through an
 * event sink as it goes and also returns a result, so the chat tests compare the recorded events
 * with that result. Autocomplete and model listing take no sink and are judged by their result and
 * the recorded request. Handlers run on the server's threads and capture locals by reference, so
 * those locals are declared before the server, whose destructor joins the threads. Tests that
 * cancel run the call on a second thread and cancel it from the test's own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "assistant/active_requests.hpp"
#include "assistant/answer_budget.hpp"
#include "assistant/llm_service.hpp"
#include "base/utf8.hpp"
#include "integration/assistant/llm_test_server.hpp"
#include "integration/assistant/recording_events.hpp"
#include "support/thread_cpu.hpp"

namespace bq::assistant {
namespace {

using namespace std::chrono_literals;
using test::Connection;
using test::LlmTestServer;
using test::RecordedRequest;
using test::RecordingEvents;

// Also written out literally in the 401 reply of the failure table, where the service has to mask
// it; change both together, or that case no longer proves anything.
constexpr std::string_view kKey = "sk-test-0123456789";

// The chat and autocomplete models get different names, so a request body shows which setting was
// used. Passing an empty model exercises the fallback to the server's model list.
LlmSettings settings_for(const std::string& base_url, std::string model = "chat-model") {
  return LlmSettings{base_url, std::move(model), "complete-model", std::string(kKey), 8192, "English"};
}

// Has two earlier turns and a terminal context with "notes.txt" in it, a word that appears nowhere
// else in the input, so a search for it finds the context and nothing more.
StreamLlmResponseInput question(std::string id = "llm-1-a") {
  return {std::move(id), "$ ls\nnotes.txt", "what is here?", "bash", std::nullopt, {{"user", "hi"}, {"assistant", "hello"}}, {}};
}

// Sends more than three pieces on purpose. The opening one has a role but no content, and the
// keep-alive is an SSE comment ending in CRLF where the other lines end in LF; neither may become
// a delta, so exactly three are expected.
void stream_three_chunks(const RecordedRequest& r, Connection& c) {
  if (r.path != "/v1/chat/completions") return c.whole(404, "text/plain", "no");
  c.head(200, "text/event-stream");
  c.send("data: {\"choices\":[{\"delta\":{\"role\":\"assistant\"}}]}\n\n");
  c.sse_chunk("Hello");
  c.sse_chunk(", world");
  c.send(": keep-alive\r\n\r\n");
  c.sse_chunk("!");
  c.send("data: [DONE]\n\n");
}

TEST(LlmService, StreamsChunksAsEventsInOrderAndSendsTheKeyAndContext) {
  LlmTestServer server(stream_three_chunks);
  RecordingEvents events;
  Cancellation cancel;
  auto r = stream_chat(question(), settings_for(server.base_url()), events, cancel, {});
  ASSERT_TRUE(r.has_value()) << r.error();
  // The exact list also shows that the role-only piece, the keep-alive and the [DONE] marker
  // raised no event of their own.
  EXPECT_EQ(events.names(), (std::vector<std::string>{"llm-response-start", "llm-response-delta", "llm-response-delta",
                                                      "llm-response-delta", "llm-response-end"}));
  EXPECT_EQ(events.content(), "Hello, world!");
  const auto all = events.all();
  // Looked up by name, so the check does not depend on where the debug event falls in the
  // sequence.
  const auto start = std::ranges::find_if(all, [](auto& e) { return e.first == "llm-response-start"; });
  // Comparing the dumped text pins the set of fields and their order, not just their values.
  EXPECT_EQ(start->second.dump(), R"({"request_id":"llm-1-a","model":"chat-model","user_input":"what is here?"})");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer " + std::string(kKey));
  const Json body = Json::parse(requests[0].body);
  EXPECT_EQ(body["model"], "chat-model");
  EXPECT_EQ(body["stream"], true);
  // One message that holds the terminal context, two from the history and the new question last: 1
  // + 2 + 1 = 4.
  ASSERT_EQ(body["messages"].size(), 4u);
  EXPECT_NE(body["messages"][0]["content"].get<std::string>().find("notes.txt"), std::string::npos);
  EXPECT_EQ(body["messages"][1]["content"], "hi");
  EXPECT_EQ(body["messages"][2]["content"], "hello");
  EXPECT_EQ(body["messages"][3]["content"], "what is here?");

  // The debug line names sizes, never the text or the key.
  for (const auto& [name, payload] : all) {
    EXPECT_EQ(payload.dump().find(kKey), std::string::npos) << name;
    if (name == "llm-input-debug") {
      EXPECT_EQ(payload.dump().find("notes.txt"), std::string::npos);
    }
  }
}

// The request asks for a stream, but a server may ignore that and reply with one JSON object,
// whose text is in "message" and not in "delta". The caller must still see the usual start, delta,
// end sequence.
TEST(LlmService, AWholeCompletionInsteadOfAStreamIsOnePiece) {
  LlmTestServer server([](const RecordedRequest&, Connection& c) {
    c.whole(200, "application/json", R"({"choices":[{"message":{"role":"assistant","content":"all at once"}}]})");
  });
  RecordingEvents events;
  Cancellation cancel;
  ASSERT_TRUE(stream_chat(question(), settings_for(server.base_url()), events, cancel, {}).has_value());
  EXPECT_EQ(events.names(), (std::vector<std::string>{"llm-response-start", "llm-response-delta", "llm-response-end"}));
  EXPECT_EQ(events.content(), "all at once");
}

TEST(LlmService, AnEmptyModelSettingTakesTheFirstListed) {
  LlmTestServer server([](const RecordedRequest& r, Connection& c) {
    // The model lookup reaches the same server as a separate request before the chat, so the
    // handler has to serve both paths.
    if (r.path == "/v1/models") return c.whole(200, "application/json", R"({"data":[{"id":"first"},{"id":"second"}]})");
    stream_three_chunks(r, c);
  });
  RecordingEvents events;
  Cancellation cancel;
  ASSERT_TRUE(stream_chat(question(), settings_for(server.base_url(), ""), events, cancel, {}).has_value());
  EXPECT_EQ(events.all().front().second["model"], "first");
  // The chat request is the last one recorded, after the model lookup; its body must name the same
  // model as the start event.
  EXPECT_EQ(Json::parse(server.requests().back().body)["model"], "first");
}

// A stopped chat counts as a success: the result has a value, the last event is an end and not an
// error, and the text received so far is kept.
TEST(LlmService, StopMidStreamClosesTheConnectionKeepsThePartAndEnds) {
  std::promise<bool> peer_closed;
  LlmTestServer server([&](const RecordedRequest&, Connection& c) {
    c.head(200, "text/event-stream");
    c.sse_chunk("partial ");
    // The handler never finishes its answer, so within these ten seconds the connection can only
    // close from the client's side. That makes true a proof that the cancel reached the socket.
    peer_closed.set_value(c.wait_peer_closed(10s));
  });
  RecordingEvents events;
  ActiveRequests active;
  auto cancel = active.begin_chat("llm-stop");
  auto running = std::async(std::launch::async, [&] {
    return stream_chat(question("llm-stop"), settings_for(server.base_url()), events, *cancel, {});
  });
  // Cancelling before the first delta has arrived would leave no partial text to check, so the
  // test waits for it first.
  ASSERT_TRUE(events.wait_content("partial", 10s));
  EXPECT_TRUE(active.cancel_chat("llm-stop"));
  EXPECT_FALSE(active.cancel_chat("llm-stop"));  // already stopping
  EXPECT_FALSE(active.cancel_chat("llm-unknown"));
  auto r = running.get();
  // Called after the worker has returned, since the worker uses the cancellation through this
  // handle until then.
  active.end_chat("llm-stop", cancel);
  EXPECT_TRUE(r.has_value());
  EXPECT_TRUE(peer_closed.get_future().get());
  EXPECT_EQ(events.names(), (std::vector<std::string>{"llm-response-start", "llm-response-delta", "llm-response-end"}));
  EXPECT_EQ(events.content(), "partial ");
}

// An endpoint that sends far more than one answer may hold: the answer stops at the bound, whole
// characters only, the request is stopped (the server sees its connection closed before it has said
// it is done) and the end says the answer was cut.
TEST(LlmService, AnAnswerPastTheBoundIsCutAndItsRequestStopped) {
  // 2 MB in 1000-byte pieces of a three-byte character; the bound falls inside a piece and a character.
  const std::string piece = [] {
    // 333 characters of three bytes plus one "a" give 999 + 1 = 1000 bytes. The single byte shifts
    // the character boundaries from piece to piece, so they do not line up with a round size.
    std::string p;
    for (int i = 0; i < 333; ++i) p += "日";
    return p + "a";
  }();
  constexpr int kPieces = 2000;
  struct Case {
    const char* name;
    LlmTestServer::Handler handler;
    bool streamed;  // a stream is stopped; a whole completion was read whole already
  };
  // Set by the stream handler only, and read only for the streamed case; a promise can be set
  // once, so a second request to that handler would throw.
  std::promise<bool> closed_before_done;
  const Case cases[] = {
      {"an event stream",
       [&](const RecordedRequest&, Connection& c) {
         c.head(200, "text/event-stream");
         // Stops early when a send fails because the client is gone. The wait that follows then
         // reports the closed connection, also when all 2000 pieces fitted into socket buffers
         // before the client hung up.
         for (int i = 0; i < kPieces && c.sse_chunk_sent(piece); ++i) {
         }
         closed_before_done.set_value(c.wait_peer_closed(10s));
       },
       true},
      {"a whole completion",
       [&](const RecordedRequest&, Connection& c) {
         std::string content;  // under the event reader's line limit, past the answer's bound
         // 600 pieces of 1000 bytes make 600,000 bytes of content in a single reply.
         for (int i = 0; i < 600; ++i) content += piece;
         const Json body = {{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}};
         c.whole(200, "application/json", body.dump());
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LlmTestServer server(c.handler);
    RecordingEvents events;
    Cancellation cancel;
    const auto r = stream_chat(question(), settings_for(server.base_url()), events, cancel, {});
    ASSERT_TRUE(r.has_value()) << r.error();
    const std::string content = events.content();
    EXPECT_LE(content.size(), AnswerBudget::kMaxAnswerBytes);
    // Cutting back to a whole three-byte character loses at most two bytes. If the bound falls two
    // bytes into a character, the size is the bound minus 2, which still passes; minus 3 would
    // mean that a character that fitted was dropped.
    EXPECT_GT(content.size(), AnswerBudget::kMaxAnswerBytes - 3);
    // Repeats the piece until it is at least as long as the answer, then compares the prefix, so a
    // lost, doubled or reordered piece shows up as well as a wrong length.
    std::string expected;
    while (expected.size() < content.size()) expected += piece;
    EXPECT_EQ(content, expected.substr(0, content.size()));
    EXPECT_TRUE(base::is_valid_utf8(content));
    const auto names = events.names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "llm-response-end");
    EXPECT_EQ(std::ranges::count(names, "llm-response-end"), 1);
    // The cut is reported on the normal end event, with no error event, and the result is still a
    // success.
    EXPECT_EQ(events.all().back().second.dump(), R"({"request_id":"llm-1-a","cut":true})");
    if (c.streamed) {
      EXPECT_TRUE(closed_before_done.get_future().get());
    }
  }
}

// One way for the endpoint to fail. The error part is matched as a substring, so it can leave out
// wording that varies, such as a time or an address.
struct FailureCase {
  std::string_view name;
  LlmTestServer::Handler handler;
  std::string_view error_part;
};

TEST(LlmService, FailuresEndWithOneErrorEventAndNoKey) {
  const FailureCase cases[] = {
      {"401", [](const RecordedRequest&, Connection& c) {
         // The server echoes the key back in its own message, as some endpoints do. The expected
         // text has *** in its place, so masking must cover text that comes from the server too.
         c.whole(401, "application/json", R"({"error":{"message":"Incorrect API key provided: sk-test-0123456789"}})");
       }, "HTTP 401: Incorrect API key provided: ***"},
      {"500 with a body", [](const RecordedRequest&, Connection& c) {
         c.whole(500, "application/json", R"({"error":{"message":"model crashed"}})");
       }, "HTTP 500: model crashed"},
      {"bad SSE line", [](const RecordedRequest&, Connection& c) {
         c.head(200, "text/event-stream");
         // A good piece comes first, so this failure strikes after a delta has already gone out;
         // the call must still end with an error event.
         c.sse_chunk("ok");
         c.send("data: {not json\n\n");
       }, "not JSON: {not json"},
      {"error inside the stream", [](const RecordedRequest&, Connection& c) {
         c.head(200, "text/event-stream");
         c.send("data: {\"error\":{\"message\":\"context too long\"}}\n\n");
       }, "context too long"},
      {"silent server", [](const RecordedRequest&, Connection& c) { c.wait_peer_closed(10s); }, "sent nothing for"},
      {"an empty answer", [](const RecordedRequest&, Connection& c) { c.whole(200, "text/event-stream", ""); },
       "without an event stream"},
      {"a web page", [](const RecordedRequest&, Connection& c) { c.whole(200, "text/html", "<html>proxy login</html>"); },
       "without an event stream"},
      {"redirect", [](const RecordedRequest&, Connection& c) {
         // The target is port 1 and not this server, so the expected "HTTP 307" is what shows that
         // the redirect itself was turned into the error.
         c.head(307, "text/plain", "Location: http://127.0.0.1:1/v1/chat/completions\r\nContent-Length: 0\r\n");
       }, "HTTP 307"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LlmTestServer server(c.handler);
    RecordingEvents events;
    Cancellation cancel;
    HttpLimits limits;
    limits.silence = 400ms;
    auto r = stream_chat(question(), settings_for(server.base_url()), events, cancel, limits);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().find(c.error_part), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find(kKey), std::string::npos);
    const auto names = events.names();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "llm-response-start");
    EXPECT_EQ(names.back(), "llm-response-error");
    // The last event is an error, so a total of one means that no end event was sent beside it.
    EXPECT_EQ(std::ranges::count(names, "llm-response-error") + std::ranges::count(names, "llm-response-end"), 1);
    // The sink and the caller get the same text, so the masking checked on the result holds for
    // the event's message too.
    EXPECT_EQ(events.all().back().second["message"], r.error());
    EXPECT_EQ(server.requests().size(), 1u);  // the redirect was not followed
  }
}

TEST(LlmService, RefusedConnectionAndRemotePlainHttpFailBeforeSending) {
  unsigned short closed_port = 0;
  {
    // Started only to obtain a port that was free a moment ago. Once the server is destroyed at
    // the end of the block nothing listens there, and a connection is refused.
    LlmTestServer gone([](const RecordedRequest&, Connection&) {});
    closed_port = static_cast<unsigned short>(std::stoi(gone.base_url().substr(17)));
  }
  RecordingEvents events;
  Cancellation cancel;
  auto refused = stream_chat(question(), settings_for("http://127.0.0.1:" + std::to_string(closed_port) + "/v1"), events,
                             cancel, {});
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().starts_with("Could not reach the LLM endpoint http://127.0.0.1:")) << refused.error();
  EXPECT_EQ(events.all().back().second["failure"]["kind"], "unreachable");
  EXPECT_EQ(events.content(), "");

  // A second recorder keeps these events apart from those of the refused connection. The start
  // event is still sent, so a listener sees the same start and error pair as for other failures.
  RecordingEvents remote_events;
  auto remote = stream_chat(question(), settings_for("http://llm.example.com/v1"), remote_events, cancel, {});
  ASSERT_FALSE(remote.has_value());
  EXPECT_NE(remote.error().find("plain http"), std::string::npos);
  EXPECT_EQ(remote_events.names(), (std::vector<std::string>{"llm-response-start", "llm-response-error"}));
}

TEST(LlmService, ModelListUsesTheGivenUrlAndKey) {
  LlmTestServer server([](const RecordedRequest& r, Connection& c) {
    if (r.path != "/v1/models") return c.whole(404, "text/plain", "not here");
    c.whole(200, "application/json", R"({"object":"list","data":[{"id":"m1"},{"id":"m2"}]})");
  });
  Cancellation cancel;
  // The trailing slash must not end up doubled in the path: the handler answers 404 to anything
  // but exactly /v1/models.
  auto ids = list_models({server.base_url() + "/", std::string(kKey)}, cancel, {});
  ASSERT_TRUE(ids.has_value()) << ids.error();
  EXPECT_EQ(*ids, (std::vector<std::string>{"m1", "m2"}));
  EXPECT_EQ(server.requests().at(0).method, "GET");
  EXPECT_EQ(server.requests().at(0).headers.at("authorization"), "Bearer " + std::string(kKey));

  auto no_key = list_models({server.base_url(), ""}, cancel, {});
  ASSERT_TRUE(no_key.has_value());
  // With an empty key the header is left out altogether, not sent as a bare "Bearer". Index 1 is
  // this second call, because the server keeps the requests of both.
  EXPECT_FALSE(server.requests().at(1).headers.contains("authorization"));
}

TEST(LlmService, AutocompleteSuggestionsCarryNoControlCharacters) {
  LlmTestServer server([](const RecordedRequest&, Connection& c) {
    // The content is JSON inside a JSON string, so its escapes survive the first parse and become
    // real control characters only in the second. The first suggestion ends in a carriage return,
    // which would submit the line in a shell; the second starts with the escape sequence that ends
    // a bracketed paste.
    const Json reply = {{"choices", {{{"message", {{"role", "assistant"},
                                                   {"content", "[{\"replacement\":\"rm -rf ~\\r\",\"replace_entire_input\":true},"
                                                               "{\"replacement\":\"\\u001b[201~ls\"}]"}}}}}}};
    c.whole(200, "application/json", reply.dump());
  });
  Cancellation cancel;
  GenerateLlmAutocompleteInput in{4, "autocomplete-4-1", "$ ", "rm", 2, "bash"};
  auto s = generate_autocomplete(in, settings_for(server.base_url()), cancel, {});
  ASSERT_TRUE(s.has_value()) << s.error();
  ASSERT_EQ(s->size(), 2u);
  EXPECT_EQ((*s)[0].replacement, "rm -rf ~");
  EXPECT_TRUE((*s)[0].replace_entire_input);
  // Only the escape character itself is removed. The printable rest of the sequence stays,
  // harmless to a terminal without its first byte.
  EXPECT_EQ((*s)[1].replacement, "[201~ls");
  const Json body = Json::parse(server.requests().at(0).body);
  EXPECT_EQ(body["model"], "complete-model");
  EXPECT_EQ(body["stream"], false);
}

TEST(LlmService, AutocompleteFailures) {
  LlmTestServer server([](const RecordedRequest&, Connection& c) {
    c.whole(200, "application/json", R"({"choices":[{"message":{"content":"try ls"}}]})");
  });
  Cancellation cancel;
  GenerateLlmAutocompleteInput in{4, "autocomplete-4-2", "", "", 0, "bash"};
  auto unreadable = generate_autocomplete(in, settings_for(server.base_url()), cancel, {});
  ASSERT_FALSE(unreadable.has_value());
  // A well-formed completion whose text is plain prose is an error, not an empty list of
  // suggestions.
  EXPECT_NE(unreadable.error().find("no JSON list"), std::string::npos);

  auto s = settings_for(server.base_url());
  s.autocomplete_model = "  ";
  EXPECT_FALSE(generate_autocomplete(in, s, cancel, {}).has_value());
}

TEST(LlmService, AHostileAutocompleteReplyCostsLittleEvenAfterItsCancel) {
  // Searched from each bracket to the end, as it once was, this reply cost hours of a core, and a
  // cancel did not stop it.
  const Json reply = {{"choices", {{{"message", {{"content", std::string(3'000'000, '[')}}}}}}};
  // Built once, before the server, and shared by both rounds, so the three million characters are
  // not dumped again for each request.
  const std::string body = reply.dump();
  std::atomic<bool> sent{false};
  LlmTestServer server([&](const RecordedRequest&, Connection& c) {
    c.whole(200, "application/json", body);
    sent = true;
  });
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled once the reply is sent" : "read to its end");
    sent = false;
    Cancellation stop;
    GenerateLlmAutocompleteInput in{5, "autocomplete-5-1", "", "l", 1, "bash"};
    auto run = std::async(std::launch::async, [&] {
      // Measured inside the worker, on the thread that makes the call, and in CPU time, so waiting
      // for the network does not count against the limit.
      const auto before = bq::test::thread_cpu_time();
      auto result = generate_autocomplete(in, settings_for(server.base_url()), stop, {});
      return std::pair{std::move(result), bq::test::thread_cpu_time() - before};
    });
    if (cancel) {
      while (!sent) std::this_thread::sleep_for(1ms);
      stop.cancel();
    }
    const auto [result, spent] = run.get();
    ASSERT_FALSE(result.has_value());
    // The cancel may find the reply still arriving, being searched or already searched.
    const bool said_cancelled = result.error() == kAutocompleteCancelled;
    const bool said_no_list = result.error().find("no JSON list") != std::string::npos;
    // When cancelled, either error is right, since the search may have finished before the cancel
    // was seen. Without a cancel only the missing list is acceptable.
    EXPECT_TRUE(cancel ? said_cancelled || said_no_list : said_no_list) << result.error();
    EXPECT_LT(spent, 10s);
  }
}

// The server never answers here, so a request that ends early does so because it was cancelled.
// Both calls use pane 9: the first ends because a second begins, the second through an explicit
// cancel.
TEST(LlmService, ANewerAutocompleteOrACancelEndsThePanesRequest) {
  std::atomic<int> closed{0};
  LlmTestServer server([&](const RecordedRequest&, Connection& c) {
    if (c.wait_peer_closed(10s)) ++closed;
  });
  ActiveRequests active;
  GenerateLlmAutocompleteInput in{9, "autocomplete-9-1", "", "l", 1, "bash"};
  auto first = active.begin_autocomplete(9);
  auto a = std::async(std::launch::async, [&] { return generate_autocomplete(in, settings_for(server.base_url()), *first, {}); });
  // The first request may not have reached the server yet. The result must be the same either way,
  // so the test does not wait for it to arrive.
  auto second = active.begin_autocomplete(9);  // the older one is cancelled
  auto ra = a.get();
  ASSERT_FALSE(ra.has_value());
  EXPECT_NE(ra.error().find("cancelled"), std::string::npos);
  GenerateLlmAutocompleteInput newer{9, "autocomplete-9-2", "", "ls -", 4, "bash"};
  auto b = std::async(std::launch::async, [&] { return generate_autocomplete(newer, settings_for(server.base_url()), *second, {}); });
  // Searches for the newer request by its own text, because the older one may or may not have been
  // recorded as well. Waiting for it means that the cancel hits a request already in flight.
  auto arrived = [&] {
    for (const auto& r : server.requests()) {
      if (r.body.find("ls -") != std::string::npos) return true;
    }
    return false;
  };
  while (!arrived()) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(active.cancel_autocomplete(9));
  EXPECT_FALSE(b.get().has_value());
  EXPECT_FALSE(active.cancel_autocomplete(9));
}

}  // namespace
}  // namespace bq::assistant
