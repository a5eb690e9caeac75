// The server's figures for an operator's Prometheus: counters and
// histograms kept as requests are served, and figures read at each scrape,
// served in Prometheus's text format at /metrics on a port of their own.
#pragma once
#include <prometheus/counter.h>
#include <prometheus/family.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace prometheus {
class Exposer;
}

namespace qm::server {

class Metrics {
 public:
  Metrics();
  ~Metrics();
  Metrics(const Metrics&) = delete;
  Metrics& operator=(const Metrics&) = delete;

  // Serves them on "ADDRESS:PORT", or "PORT" on loopback (the figures tell
  // much about the players; they are for the operator's network only).
  // Throws when it cannot listen.
  void serve(const std::string& where);
  // The port it serves on (0 before serve()).
  int port() const;
  // Ends the serving, before what the figures read goes away.
  void stopServing();

  enum class Outcome { Answered, Refused, Failed, Malformed };
  // A request answered; `code` is a request code of the port, or "other".
  void request(std::string_view port, std::string_view code, Outcome outcome);
  // From the request read to its reply made, by the pool that made it.
  void answered(std::string_view pool, std::chrono::nanoseconds took);
  void committed(size_t writes);  // a group of this many writes
  void synced(std::chrono::nanoseconds took, bool ok);
  void signInPaused();   // answered "003" unseen, during a pause
  void signInRefused();  // a wrong password, an unknown player or one account too many
  void searchCache(bool hit);
  void tlsHandshake(bool resumed);  // a TLS handshake done: resumed from an earlier session, or full
  void storeError();
  // A figure read at each scrape.
  void gauge(const std::string& name, const std::string& help, std::function<double()> read);

 private:
  class Sampled;
  prometheus::Counter& counter(prometheus::Family<prometheus::Counter>& family, const prometheus::Labels& labels,
                               const std::string& key);

  std::shared_ptr<prometheus::Registry> registry_;
  std::shared_ptr<Sampled> sampled_;
  std::unique_ptr<prometheus::Exposer> exposer_;
  prometheus::Family<prometheus::Counter>& requests_;
  prometheus::Family<prometheus::Histogram>& latency_;
  prometheus::Histogram& groupSize_;
  prometheus::Histogram& syncTime_;
  prometheus::Counter& syncFailures_;
  prometheus::Counter& signInPauses_;
  prometheus::Counter& signInRefusals_;
  prometheus::Counter& cacheHits_;
  prometheus::Counter& cacheMisses_;
  prometheus::Counter& storeErrors_;
  prometheus::Counter& fullHandshakes_;
  prometheus::Counter& resumedHandshakes_;
  // The counters and histograms of each label set, found without the
  // family's lock; split so that threads seldom wait for each other.
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, void*> found;
  };
  std::array<Shard, 16> shards_;
  prometheus::Histogram& histogram(std::string_view pool);
};

}  // namespace qm::server
