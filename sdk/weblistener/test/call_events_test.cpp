/*
 * Drives CCallEvents directly, without a server: AddEvent queues events, and a GET made through
 * poll() returns them as one JSON document and empties the queue. The tests check order and
 * headers, the verbs that must leave the queue alone, and polls that run while several threads
 * append.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <Poco/JSON/Array.h>
#include <Poco/JSON/Parser.h>

#include "FakeHttp.h"
#include "WebCallWatcher/CCallEvents.h"

namespace {

using talv_sdk::restadapter::CCallEvents;
using weblistener_test::FakeRequest;

// Answers one request on the node as the route tree would at the end of a path.
FakeRequest poll(CCallEvents& events, const char* method = "GET") {
  FakeRequest request(method);
  std::string path, query;
  events.HandleRequest(path, query, request, request.fakeResponse());
  return request;
}

// Poco's Object sorts its keys unless told to keep insertion order, so the expected bodies show
// CallID before Event although Event is set first.
Poco::JSON::Object event(const std::string& name, int id) {
  Poco::JSON::Object object;
  object.set("Event", name);
  object.set("CallID", id);
  return object;
}

TEST(CallEvents, APollTakesEverythingQueuedOldestFirst) {
  CCallEvents events;
  auto first = poll(events);
  EXPECT_EQ(first.fakeResponse().body(), R"({"CallEvents":[]})");
  EXPECT_EQ(first.fakeResponse().getStatus(), Poco::Net::HTTPResponse::HTTP_OK);
  EXPECT_EQ(first.fakeResponse().getContentType(), "application/json");
  EXPECT_FALSE(first.fakeResponse().getKeepAlive());

  events.AddEvent(event("CallAccepted", 1));
  events.AddEvent(event("CallEnded", 1));
  auto second = poll(events);
  EXPECT_EQ(second.fakeResponse().body(),
            R"({"CallEvents":[{"CallID":1,"Event":"CallAccepted"},{"CallID":1,"Event":"CallEnded"}]})");
  EXPECT_EQ(second.fakeResponse().getContentLength64(),
            static_cast<Poco::Int64>(second.fakeResponse().body().size()));
  // An empty list here shows that the previous poll removed the events it returned.
  EXPECT_EQ(poll(events).fakeResponse().body(), R"({"CallEvents":[]})");
}

TEST(CallEvents, OtherVerbsAnswerNothingAndKeepTheQueue) {
  CCallEvents events;
  events.AddEvent(event("Mute", 2));
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    EXPECT_FALSE(poll(events, method).fakeResponse().sent()) << method;
  }
  // The event is still there after three requests with other verbs, so none of them consumed it.
  EXPECT_EQ(poll(events).fakeResponse().body(), R"({"CallEvents":[{"CallID":2,"Event":"Mute"}]})");
}

TEST(CallEvents, PollsMeetingAppendsLoseNothingAndKeepEachSourcesOrder) {
  CCallEvents events;
  constexpr int kSources = 4;
  constexpr int kEach = 2000;
  std::vector<std::thread> sources;
  for (int s = 0; s < kSources; ++s) {
    // s is captured by value because the loop changes it while the threads run.
    sources.emplace_back([&events, s] {
      for (int i = 0; i < kEach; ++i) events.AddEvent(event("S" + std::to_string(s), i));
    });
  }
  // Holds the CallID expected next from each source, so an event lost, doubled or out of order
  // within its source gives a mismatch. Order between sources is left open.
  std::vector<int> next(kSources, 0);
  int seen = 0;
  auto take = [&] {
    const auto body = poll(events).fakeResponse().body();
    Poco::JSON::Parser parser;
    const auto array = parser.parse(body).extract<Poco::JSON::Object::Ptr>()->getArray("CallEvents");
    for (std::size_t i = 0; i < array->size(); ++i) {
      const auto object = array->getObject(static_cast<unsigned>(i));
      // "S3" without its first letter is "3", the index of the source.
      const int source = std::stoi(object->getValue<std::string>("Event").substr(1));
      EXPECT_EQ(object->getValue<int>("CallID"), next[source]++);
      ++seen;
    }
  };
  while (seen < kSources * kEach / 2) take();
  // The polls so far took at least 4000 of the 8000 events, possibly while appends were going on.
  // After the joins nothing more is added, so one last poll must bring the rest.
  for (auto& source : sources) source.join();
  take();
  EXPECT_EQ(seen, kSources * kEach);
}

}  // namespace
