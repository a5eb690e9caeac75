// One exchange in the browser: the request as one binary WebSocket message,
// the reply as the next binary message on the same socket. Each server channel
// (/game, /word on the page's own host) keeps its socket open between
// requests, so a request waits on no connection set-up; a socket that timed
// out is closed, so that its late reply can never pass for the next one.
//
// A WebSocket acts only for the players signed in on it: the page keeps its
// last sign-in that succeeded and each new socket sends it first, by the
// rules of net/sign_in_replay.h.
#include <emscripten.h>

#include "net/exchange.h"
#include "net/framing.h"
#include "net/sign_in_replay.h"
#include "base/settings.h"
#include "base/waiting.h"

namespace qm::detail {
namespace {

// Sends the request, opening the channel's socket first when it is not open;
// the message waits in the page until the socket opens.
//
// The game's socket takes the server's notices too ("/game?notices"): text
// messages, where replies are binary, so that none is ever taken for the
// reply a request waits for. Each goes to the game as a page event
// (platform/web/pre.js). To hear them while no request is under way, the
// socket is opened again when it closes, once a sign-in is kept, a little
// later each time it fails (the server pings an idle one, and the browser
// answers by itself, so an open page keeps its socket).
EM_JS(int, qm_ws_send, (const char* channel, const char* bytes, int length), {
  var name = UTF8ToString(channel);
  var all = Module.qmSockets || (Module.qmSockets = {});
  if (!Module.qmOpenSocket) Module.qmOpenSocket = function(name) {
    var path = name === 'game' ? 'game?notices' : name;
    var url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/' + path;
    var c = all[name] = {ws: null, replies: [], failed: false, waiting: []};
    try {
      c.ws = new WebSocket(url);
    } catch (e) {
      delete all[name];
      return null;
    }
    c.ws.binaryType = 'arraybuffer';
    c.ws.onopen = function() {
      c.signIn = Module.qmSignIn;
      if (c.signIn) c.ws.send(c.signIn);
      c.waiting.forEach(function(m) { c.ws.send(m); });
      c.waiting = [];
    };
    var wake = function() {
      if (c.wake) c.wake();
      c.wake = null;
    };
    c.ws.onmessage = function(e) {
      if (typeof e.data === 'string') {
        var notice;
        try { notice = JSON.parse(e.data); } catch (err) { return; }
        if (Module.qmEvents) Module.qmEvents.push({type: 'notice', notice: notice});
        if (Module.qmWake) Module.qmWake();
        return;
      }
      var reply = new Uint8Array(e.data);
      if (c.signIn) {
        var accepted = new TextDecoder().decode(reply.subarray(0, 3)) === '002';
        if (!accepted && Module.qmSignIn === c.signIn) delete Module.qmSignIn;
        if (accepted) Module.qmReopenAfter = 0;
        c.signIn = null;
        return;
      }
      c.replies.push(reply);
      wake();
    };
    c.ws.onerror = c.ws.onclose = function() {
      if (c.failed) return;
      c.failed = true;
      wake();
      if (name !== 'game') return;
      var after = Module.qmReopenAfter = Math.min(30000, Math.max(500, 2 * (Module.qmReopenAfter || 0)));
      setTimeout(function() {
        var now = all[name];
        if (Module.qmSignIn && (!now || now === c)) Module.qmOpenSocket(name);
      }, after);
    };
    return c;
  };
  var c = all[name];
  var message = HEAPU8.slice(bytes, bytes + length);
  if (!c || c.ws.readyState >= 2) c = Module.qmOpenSocket(name);
  if (!c) return 0;
  c.replies = [];
  if (c.ws.readyState === 0) c.waiting.push(message);
  else c.ws.send(message);
  return 1;
});

// 1 + the length of the reply once one has come, 0 while none has, -1 when
// the socket failed or closed.
EM_JS(int, qm_ws_state, (const char* channel), {
  var c = (Module.qmSockets || {})[UTF8ToString(channel)];
  if (!c) return -1;
  if (c.replies.length) return 1 + c.replies[0].length;
  return c.failed ? -1 : 0;
});

// Gives the page its turn until the reply comes, the socket fails, or the
// browser's next frame is due (a hidden page gets none: 100 ms at most).
EM_ASYNC_JS(void, qm_ws_wait, (const char* channel), {
  var c = (Module.qmSockets || {})[UTF8ToString(channel)];
  await new Promise(function(resolve) {
    if (!c || c.replies.length || c.failed) return resolve();
    c.wake = resolve;
    requestAnimationFrame(resolve);
    setTimeout(resolve, 100);
  });
});

EM_JS(void, qm_ws_take, (const char* channel, char* into), {
  var c = Module.qmSockets[UTF8ToString(channel)];
  HEAPU8.set(c.replies.shift(), into);
});

// The sign-in each new socket sends first (see above).
EM_JS(void, qm_ws_keep_sign_in, (const char* bytes, int length), {
  Module.qmSignIn = HEAPU8.slice(bytes, bytes + length);
});

EM_JS(void, qm_ws_close, (const char* channel), {
  var all = Module.qmSockets || {};
  var name = UTF8ToString(channel);
  if (all[name]) all[name].ws.close();
  delete all[name];
});

}  // namespace

std::string exchangeOnce(const std::string&, int port, std::string_view request, const std::string&, const TlsUse&,
                         int& waited) {
  const TransportTiming t = transportTiming();
  const auto began = std::chrono::steady_clock::now();
  const char* channel = port == settings().wordPort ? "word" : "game";
  const Deadline deadline(t);
  if (!qm_ws_send(channel, request.data(), static_cast<int>(request.size()))) return std::string(noReplyText);
  for (;;) {
    int state = qm_ws_state(channel);
    waited = deadline.waited();
    if (state > 0) {
      std::string reply(static_cast<size_t>(state - 1), '\0');
      qm_ws_take(channel, reply.data());
      if (reply.size() <= 1) return std::string(noReplyText);
      const std::string again = signInToReplay(request, reply);
      if (!again.empty()) qm_ws_keep_sign_in(again.data(), static_cast<int>(again.size()));
      return reply;
    }
    if (state < 0) {
      qm_ws_close(channel);
      return std::string(noReplyText);
    }
    if (deadline.passed()) {
      deadline.report();
      qm_ws_close(channel);
      return std::string(noReplyText);
    }
    // The page must get its turn, or the reply could never arrive; a turn
    // that ends without it is a frame, which the engine draws.
    qm_ws_wait(channel);
    if (qm_ws_state(channel) == 0) waitStep(sinceStart(began));
  }
}

std::string screensExchange(int port, std::string_view request, int& waited) {
  return exchangeOnce("", port, request, "", TlsUse{}, waited);
}

}  // namespace qm::detail
