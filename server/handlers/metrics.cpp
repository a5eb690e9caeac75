/*
 * Keeps the server's counters and histograms and serves them to Prometheus. Figures without
 * varying labels are made once in the constructor and then updated directly; those labelled by
 * request or pool are made on first use and found again through the shards. Figures added with
 * gauge() are not stored at all but read at each scrape by Sampled. serve() offers both the
 * registry and Sampled, and stopServing() ends that.
 */
#include "server/handlers/metrics.h"

#include <prometheus/collectable.h>
#include <prometheus/exposer.h>
#include <prometheus/metric_family.h>

namespace qm::server {

namespace {

using prometheus::BuildCounter;
using prometheus::BuildHistogram;
using prometheus::Histogram;

// Prometheus counts time in seconds: 300 µs becomes 0.0003, which falls in the bucket that ends at
// 0.0005.
double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// From 50 µs to 5 s, each bucket about 2.5 times the one before.
Histogram::BucketBoundaries latencyBuckets() {
  return {0.00005, 0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5};
}

// Built twice, it is the same family (the registry merges equal ones).
prometheus::Family<prometheus::Counter>& searchCacheFamily(prometheus::Registry& registry) {
  return BuildCounter()
      .Name("quipmoor_search_cache_total")
      .Help("Word searches by whether their reply was kept from before")
      .Register(registry);
}

// Called twice by the constructor, once for each value of the label, and gives the same family
// both times, like searchCacheFamily.
prometheus::Family<prometheus::Counter>& handshakeFamily(prometheus::Registry& registry) {
  return BuildCounter()
      .Name("quipmoor_tls_handshakes_total")
      .Help("TLS handshakes done, by whether the client resumed an earlier session")
      .Register(registry);
}

// These names become label values and part of the lookup key, so a changed name starts a new time
// series.
const char* outcomeName(Metrics::Outcome o) {
  switch (o) {
    case Metrics::Outcome::Answered: return "answered";
    case Metrics::Outcome::Refused: return "refused";
    case Metrics::Outcome::Failed: return "failed";
    case Metrics::Outcome::Malformed: return "malformed";
  }
  return "";
}

}  // namespace

// Turns the functions given to gauge() into gauges whenever the exposer collects. It stands beside
// the registry as a second source, as a registry's own gauges hold a value that someone has to
// set.
class Metrics::Sampled : public prometheus::Collectable {
 public:
  void add(const std::string& name, const std::string& help, std::function<double()> read) {
    std::lock_guard<std::mutex> lock(mutex_);
    figures_.push_back({name, help, std::move(read)});
  }
  // Runs on a thread of the exposer while others may be adding figures, hence the lock. The read
  // functions are called with it held, so one that added a gauge itself would lock up.
  std::vector<prometheus::MetricFamily> Collect() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<prometheus::MetricFamily> out;
    for (const Figure& f : figures_) {
      // A family is made anew for each figure at each scrape, with one metric and no labels.
      prometheus::MetricFamily family{f.name, f.help, prometheus::MetricType::Gauge, {}};
      prometheus::ClientMetric metric;
      metric.gauge.value = f.read();
      family.metric.push_back(metric);
      out.push_back(std::move(family));
    }
    return out;
  }

 private:
  struct Figure {
    std::string name, help;
    std::function<double()> read;
  };
  // Mutable because Collect() is const and still has to lock.
  mutable std::mutex mutex_;
  std::vector<Figure> figures_;
};

// registry_ has to be declared before the families and metrics, as members are initialised in the
// order of their declaration and these register in it. Adding with an empty label set makes the
// metric right away, so it is served as 0 before the first event rather than being absent.
Metrics::Metrics()
    : registry_(std::make_shared<prometheus::Registry>()),
      sampled_(std::make_shared<Sampled>()),
      requests_(BuildCounter()
                    .Name("quipmoor_requests_total")
                    .Help("Requests answered, by port, request code and outcome")
                    .Register(*registry_)),
      latency_(BuildHistogram()
                   .Name("quipmoor_request_seconds")
                   .Help("From a request read to its reply made, by the pool that made it")
                   .Register(*registry_)),
      groupSize_(BuildHistogram()
                     .Name("quipmoor_commit_group_writes")
                     .Help("Commit groups, by the writes each held")
                     .Register(*registry_)
                     .Add({}, Histogram::BucketBoundaries{1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024})),
      syncTime_(BuildHistogram()
                    .Name("quipmoor_log_sync_seconds")
                    .Help("Syncs of the database's log, by the time each took")
                    .Register(*registry_)
                    .Add({}, latencyBuckets())),
      syncFailures_(BuildCounter()
                        .Name("quipmoor_log_sync_failures_total")
                        .Help("Syncs whose group was lost")
                        .Register(*registry_)
                        .Add({})),
      signInPauses_(BuildCounter()
                        .Name("quipmoor_sign_in_pauses_total")
                        .Help("Sign-ins answered as failed unseen, during a pause after failed ones")
                        .Register(*registry_)
                        .Add({})),
      signInRefusals_(BuildCounter()
                          .Name("quipmoor_sign_in_refusals_total")
                          .Help("Sign-ins refused: a wrong password, an unknown player, one account too many")
                          .Register(*registry_)
                          .Add({})),
      cacheHits_(searchCacheFamily(*registry_).Add({{"result", "hit"}})),
      cacheMisses_(searchCacheFamily(*registry_).Add({{"result", "miss"}})),
      storeErrors_(BuildCounter()
                       .Name("quipmoor_store_errors_total")
                       .Help("Faults of the database: requests that failed in it")
                       .Register(*registry_)
                       .Add({})),
      fullHandshakes_(handshakeFamily(*registry_).Add({{"resumed", "false"}})),
      resumedHandshakes_(handshakeFamily(*registry_).Add({{"resumed", "true"}})) {}

// Defined here because the header knows Exposer and Sampled only by a forward declaration, and
// destroying them needs the full types.
Metrics::~Metrics() = default;

void Metrics::serve(const std::string& where) {
  std::string address = where.find(':') == std::string::npos ? "127.0.0.1:" + where : where;
  // The 2 is the number of threads that answer scrapes.
  exposer_ = std::make_unique<prometheus::Exposer>(address, 2);
  // The exposer keeps only weak pointers to what it serves; the shared pointers in this class are
  // what keep both alive.
  exposer_->RegisterCollectable(registry_);
  exposer_->RegisterCollectable(sampled_);
}

// Destroying the exposer ends its threads, so no read function runs after this returns. port()
// gives 0 again from then on.
void Metrics::stopServing() { exposer_.reset(); }

int Metrics::port() const {
  if (!exposer_) return 0;
  // Asks the exposer rather than the address, so that the real port comes back when port 0 was
  // asked for and the system chose one.
  auto ports = exposer_->GetListeningPorts();
  return ports.empty() ? 0 : ports.front();
}

// The key must stand for exactly these labels, since a key found before returns its counter
// without looking at the labels. Equal keys fall in the same shard, so its mutex makes sure the
// counter is added once; later calls do not touch the family.
prometheus::Counter& Metrics::counter(prometheus::Family<prometheus::Counter>& family,
                                      const prometheus::Labels& labels, const std::string& key) {
  Shard& shard = shards_[std::hash<std::string>{}(key) % shards_.size()];
  std::lock_guard<std::mutex> lock(shard.mutex);
  // A new key comes with a null pointer, which marks the metric as still to be made. The pointer
  // stays good afterwards because the family owns the metric and nothing here removes it.
  void*& found = shard.found[key];
  if (!found) found = &family.Add(labels);
  return *static_cast<prometheus::Counter*>(found);
}

prometheus::Histogram& Metrics::histogram(std::string_view pool) {
  // Counters and histograms share the shards as void pointers, and the cast back trusts the key. A
  // histogram's key has one separator and a counter's has two, so they stay apart as long as the
  // names hold no separator themselves.
  std::string key = "latency\x1f" + std::string(pool);
  Shard& shard = shards_[std::hash<std::string>{}(key) % shards_.size()];
  std::lock_guard<std::mutex> lock(shard.mutex);
  void*& found = shard.found[key];
  if (!found) found = &latency_.Add({{"pool", std::string(pool)}}, latencyBuckets());
  return *static_cast<prometheus::Histogram*>(found);
}

void Metrics::request(std::string_view port, std::string_view code, Outcome outcome) {
  const char* name = outcomeName(outcome);
  // The separator keeps the parts distinct: without it, port "a" with code "bc" would share a key
  // with port "ab" and code "c".
  std::string key = std::string(port) + '\x1f' + std::string(code) + '\x1f' + name;
  counter(requests_, {{"port", std::string(port)}, {"code", std::string(code)}, {"outcome", name}}, key).Increment();
}

void Metrics::answered(std::string_view pool, std::chrono::nanoseconds took) { histogram(pool).Observe(seconds(took)); }

void Metrics::committed(size_t writes) { groupSize_.Observe(static_cast<double>(writes)); }

void Metrics::synced(std::chrono::nanoseconds took, bool ok) {
  // A failed sync is timed as well, so the histogram counts attempts and not just successes.
  syncTime_.Observe(seconds(took));
  if (!ok) syncFailures_.Increment();
}

void Metrics::signInPaused() { signInPauses_.Increment(); }
void Metrics::signInRefused() { signInRefusals_.Increment(); }
void Metrics::searchCache(bool hit) { (hit ? cacheHits_ : cacheMisses_).Increment(); }
void Metrics::storeError() { storeErrors_.Increment(); }
void Metrics::tlsHandshake(bool resumed) { (resumed ? resumedHandshakes_ : fullHandshakes_).Increment(); }

// The function runs on the exposer's threads at each scrape. It has to cope with being called
// beside the server's own work, and what it reads must last until stopServing().
void Metrics::gauge(const std::string& name, const std::string& help, std::function<double()> read) {
  sampled_->add(name, help, std::move(read));
}

}  // namespace qm::server
