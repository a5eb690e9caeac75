/*
 * Sends the screens' requests to the game or word port and keeps the time limits for replies.
 * TCPManager and TCPManager2 both go through managedExchange, which replaces data and timeDiff on
 * each call, while exchange leaves both alone. Deadline measures a wait as the difference of two
 * clock readings in whole units.
 */
#include "net/transport.h"

#include <cstdio>

#include "net/account_messages.h"
#include "net/exchange.h"
#include "net/framing.h"
#include "base/settings.h"

namespace qm {

std::string data;
int timeDiff = 0;

TransportTiming& transportTiming() {
  static TransportTiming timing;
  return timing;
}

namespace detail {
namespace {

long long unitsNow(std::chrono::milliseconds unit) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
  return ms.count() / unit.count();
}

}  // namespace

Deadline::Deadline(const TransportTiming& timing) : timing_(timing), start_(unitsNow(timing.unit)) {}

int Deadline::waited() const { return static_cast<int>(unitsNow(timing_.unit) - start_); }

// With one-second units, start_ 100 and limitUnits 5, the end is 106, when waited() first gives 6.
int Deadline::millisecondsLeft() const {
  // The first moment at which more than limitUnits whole units have passed.
  auto end = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      timing_.unit * (start_ + timing_.limitUnits + 1)));
  // Rounded up, since rounding down would give 0 during the last millisecond and make a caller
  // poll without pause.
  auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

void Deadline::report() const {
  std::printf("greater than %d\n", timing_.limitUnits);
  std::fflush(stdout);
}

std::chrono::milliseconds sinceStart(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
}

}  // namespace detail

namespace {

// The screens' calls: one at a time, keeping the last reply and wait.
std::string managedExchange(int port, std::string_view request) {
  int waited = 0;
  data = detail::screensExchange(port, request, waited);
  timeDiff = waited;
  return data;
}

}  // namespace

std::string exchange(const std::string& host, int port, std::string_view request,
                     const std::string& source, const TlsUse& tls) {
  int waited = 0;
  return detail::exchangeOnce(host, port, request, source, tls, waited);
}

std::string TCPManager(std::string_view request) {
  return managedExchange(settings().gamePort, request);
}

std::string TCPManager2(std::string_view request) {
  return managedExchange(settings().wordPort, request);
}

// Goes through TCPManager, so it also replaces data and timeDiff.
std::string testlogin(std::string_view userId, std::string_view password, double version) {
  return std::string(replyCode(TCPManager(signInCheckRequest(userId, password, version))));
}

}  // namespace qm
