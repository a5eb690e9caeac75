// Files, device, sound, the outside-service stand-ins, and start-up options.
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>
#include <sys/utsname.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <utility>

#include "base/clock.h"
#include "base/paths.h"
#include "base/settings.h"
#include "base/waiting.h"
#include "platform/internal.h"

namespace pf {
namespace {

// The state of these services sits in function-local statics such as this one, built on first use,
// so nothing depends on the order in which source files are initialised. Callers get a reference:
// setDevice overwrites the whole record, and device(), screenWidth() and screenHeight() read it.
Device& dev() {
  static Device d;
  return d;
}

// The system the program runs on: the kernel's name and release, as uname
// gives them. In the browser build the browser's own account follows
// (describeBrowser).
void describeSystem(Device& d) {
  // When uname fails, d keeps the values it came with; applyOptions may still replace them from
  // the options.
  utsname u{};
  if (::uname(&u) != 0) return;
  d.system = u.sysname;
  // Lower case, so "Linux" is kept as "linux". The cast to unsigned char is needed because tolower
  // is undefined for negative char values.
  for (char& c : d.system) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  d.systemVersion = u.release;
}

std::vector<ServiceCall>& calls() {
  static std::vector<ServiceCall> c;
  return c;
}

// Headless, the services only record what was asked; in the window and
// the browser they do it as well.
bool& recordOnly() {
  // True until applyOptions sets it, so a service called before that opens nothing.
  static bool only = true;
  return only;
}

#ifdef __EMSCRIPTEN__
// In a tab of its own, so that the game stays open in its tab.
EM_JS(void, qm_open_address, (const char* address), {
  var a = UTF8ToString(address);
  if (a.indexOf('mailto:') === 0) location.href = a;
  else window.open(a, '_blank', 'noopener');
});

// The number is cast straight to PushPermission, so these values must stay in step with that enum.
// 0 stands for a browser lacking any of the three interfaces, or an answer not in the table.
EM_JS(int, qm_push_permission, (), {
  if (!('serviceWorker' in navigator) || !('PushManager' in window) || !('Notification' in window)) return 0;
  return {'default': 1, 'granted': 2, 'denied': 3}[Notification.permission] || 0;
});
// The browser's subscription comes to the game as a page event: "webpush:"
// and its PushSubscription's JSON in base64url, as the server takes it.
EM_JS(void, qm_push_subscribe, (const char* serverKey), {
  var text = UTF8ToString(serverKey).split('-').join('+').split('_').join('/');
  var key = Uint8Array.from(atob(text + '==='.slice((text.length + 3) % 4)), function(c) { return c.charCodeAt(0); });
  var same = function(a, b) {
    // The old subscription's key is an ArrayBuffer, which has no elements to compare until it is
    // viewed as bytes. A null key becomes an empty array and so differs from the server's.
    a = new Uint8Array(a);
    return a.length === b.length && a.every(function(x, i) { return x === b[i]; });
  };
  var base64url = function(s) {
    // btoa takes only characters up to 255, so the text is first turned into UTF-8 bytes, with one
    // character made for each byte.
    var bytes = new TextEncoder().encode(s), binary = '';
    bytes.forEach(function(b) { binary += String.fromCharCode(b); });
    return btoa(binary).split('+').join('-').split('/').join('_').replace(/=+$/, '');
  };
  Notification.requestPermission().then(function(answer) {
    // The null runs on to the last step, which then queues no event.
    if (answer !== 'granted') return null;
    // ready waits until a service worker is active, so without one the chain simply stays pending.
    return navigator.serviceWorker.ready.then(function(registration) {
      var push = registration.pushManager;
      return push.getSubscription().then(function(old) {
        // One made with another server's key reaches no server of ours.
        if (!old || same(old.options.applicationServerKey, key)) return old;
        // The browser refuses to subscribe with a different key while the old subscription stands,
        // so this must finish first. The null makes the next step subscribe afresh.
        return old.unsubscribe().then(function() { return null; });
      }).then(function(kept) {
        return kept || push.subscribe({userVisibleOnly: true, applicationServerKey: key});
      });
    });
  }).then(function(subscription) {
    if (!subscription) return;
    // Queued before the wake call, so that whatever is woken already finds the event there.
    Module.qmEvents.push({type: 'pushId', id: 'webpush:' + base64url(JSON.stringify(subscription.toJSON()))});
    if (Module.qmWake) Module.qmWake();
  }).catch(function(e) { console.log('no push subscription: ' + e); });
});
#endif

// The system's browser, or its mail program for a mailto: address.
void openOutside(const std::string& address) {
  if (recordOnly()) return;
#ifdef __EMSCRIPTEN__
  qm_open_address(address.c_str());
#else
  if (SDL_OpenURL(address.c_str()) != 0) std::printf("cannot open %s: %s\n", address.c_str(), SDL_GetError());
#endif
}

// The arguments are printed before they are moved into the list; the other order would print an
// emptied value. The flush makes the line appear at once even when the output goes to a pipe.
void record(const std::string& service, nlohmann::json args) {
  std::printf("%s %s\n", service.c_str(), args.dump().c_str());
  std::fflush(stdout);
  calls().push_back({service, std::move(args)});
}

// The callback and the id may come in either order: pushIdsAvailable and pushIdArrived each store
// their half and call back once both are there.
struct Push {
  std::function<void(const std::string&, const std::string&)> onIds;
  std::string id;  // the browser's subscription, once it came
  std::weak_ptr<Object> askOn;  // see pushAskOnTouchOf
};

Push& push() {
  static Push p;
  return p;
}

// Sounds are registered in files and read into chunks only when first played. closeAudio frees the
// chunks but keeps files, so the ids still work after the audio is opened again.
struct Audio {
  bool open = false;
  std::map<SoundId, std::string> files;
  std::map<SoundId, Mix_Chunk*> chunks;
  SoundId next = 1;
};

Audio& audio() {
  static Audio a;
  return a;
}

}  // namespace

// ------------------------------------------------------------ files

std::string documentsDir() { return qm::documentsDir(); }
std::string resourceDir() { return qm::resourceDir(); }
std::string resourcePath(const std::string& file) { return qm::resourcePath(file); }

#ifdef __EMSCRIPTEN__
// Suspends the C++ code while the browser's event loop runs. A plain busy wait would block the
// page, and no download could finish.
EM_ASYNC_JS(void, qm_page_turn, (int ms), { await new Promise(function (r) { setTimeout(r, ms); }); });
#endif

// Outside the browser this is a single check and the limit plays no part. An empty list counts as
// there.
bool awaitResources(const std::vector<std::string>& files, std::chrono::milliseconds limit) {
  auto there = [&files] {
    std::error_code ec;
    return std::all_of(files.begin(), files.end(),
                       [&](const std::string& f) { return std::filesystem::exists(resourcePath(f), ec); });
  };
#ifdef __EMSCRIPTEN__
  using namespace std::chrono;
  const auto start = steady_clock::now();
  // The elapsed time is measured, not summed from the pauses, since a turn can take longer than 50
  // ms. With a limit of 120 ms, the checks fall at about 0, 50 and 100 ms.
  for (milliseconds waited{0}; !there() && waited < limit; waited = duration_cast<milliseconds>(steady_clock::now() - start)) {
    qm::waitStep(waited);
    qm_page_turn(50);
  }
#endif
  // Checked once more, so that files which arrived during the last pause still count.
  return there();
}
std::string documentsPath(const std::string& file) { return qm::documentsPath(file); }

const Device& device() { return dev(); }

// ------------------------------------------------------------ sound

// An Ogg Vorbis copy of a WAV file, of the same name, is taken instead where
// there is one: the browser build ships its sounds only so.
SoundId loadSound(const std::string& file) {
  // An id is given even if the file does not exist; that shows only in playSound. Numbering starts
  // at 1, so 0 is never a sound's id.
  SoundId id = audio().next++;
  std::string path = resourcePath(file);
  // The comparison is case-sensitive: "click.wav" may become "click.ogg", but "click.WAV" is left
  // alone.
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".wav") == 0) {
    std::string ogg = path.substr(0, path.size() - 4) + ".ogg";
    std::error_code ec;
    if (std::filesystem::exists(ogg, ec)) path = ogg;
  }
  audio().files[id] = path;
  return id;
}

void playSound(SoundId id, int loops, int fadeInMs) {
  auto& a = audio();
  if (!a.open || !a.files.count(id)) return;
  // A reference into the map, so the chunk loaded below is stored for later plays. The first use
  // of an id inserts a null.
  Mix_Chunk*& chunk = a.chunks[id];
  if (!chunk) chunk = Mix_LoadWAV(a.files[id].c_str());
  if (!chunk) {
    std::printf("sound %s not playable\n", a.files[id].c_str());
    // Forgetting the file makes later calls return at the check above, so a broken sound is tried
    // and reported once.
    a.files.erase(id);
    return;
  }
  // Channel -1 takes the first free one; with all of them busy, the sound is not played. A loops
  // value of 0 plays it once, -1 repeats it until halted.
  Mix_FadeInChannel(-1, chunk, loops, fadeInMs);
}

void stopAllSounds() {
  if (audio().open) Mix_HaltChannel(-1);
}

// ------------------------------------------------------------ clipboard

namespace {
struct Clipboard {
  bool system = false;  // the window's; else the text below
  std::string text;
};
Clipboard& clipboard() {
  static Clipboard c;
  return c;
}
}  // namespace

#ifdef __EMSCRIPTEN__
// The page's side of these is in platform/web/pre.js.
EM_JS(void, qm_page_clipboard, (const char* text), { Module.qmCopy(UTF8ToString(text)); });
EM_JS(void, qm_page_keep_screen_on, (int on), { Module.qmKeepScreenOn(on !== 0); });
EM_JS(int, qm_page_share, (const char* text), { return Module.qmShare(UTF8ToString(text)) ? 1 : 0; });
EM_JS(void, qm_page_vibrate, (int ms), { Module.qmVibrate(ms); });
#endif

// In the browser build the page gets the text as well as the store that clipboardText reads from.
void setClipboardText(const std::string& text) {
#ifdef __EMSCRIPTEN__
  qm_page_clipboard(text.c_str());
#endif
  if (clipboard().system)
    SDL_SetClipboardText(text.c_str());
  else
    clipboard().text = text;
}

std::string clipboardText() {
  if (!clipboard().system) return clipboard().text;
  char* t = SDL_GetClipboardText();
  std::string text = t ? t : "";
  // SDL hands over the memory, so it must be freed here, after the copy is made.
  SDL_free(t);
  return text;
}

// ------------------------------------------------------------ the phone's conveniences

void keepScreenOn(bool on) {
  record("keepScreenOn", {{"on", on}});
#ifdef __EMSCRIPTEN__
  qm_page_keep_screen_on(on);
#else
  // Headless, with no video, SDL does nothing here.
  on ? SDL_DisableScreenSaver() : SDL_EnableScreenSaver();
#endif
}

// The page is asked before the call is recorded, so that the record can tell whether a share sheet
// came up. In a desktop build the result is false.
bool shareText(const std::string& text) {
  bool sheet = false;
#ifdef __EMSCRIPTEN__
  sheet = qm_page_share(text.c_str()) != 0;
#endif
  record("share", {{"text", text}, {"sheet", sheet}});
  return sheet;
}

void vibrate(int ms) {
  record("vibrate", {{"ms", ms}});
#ifdef __EMSCRIPTEN__
  qm_page_vibrate(ms);
#endif
}

// ------------------------------------------------------------ outside services

const std::vector<ServiceCall>& serviceCalls() { return calls(); }

void pushRegister(const std::string& appId, const std::string& senderNumber,
                  std::function<void(const nlohmann::json&)>) {
  record("push", {{"call", "register"}, {"appId", appId}, {"senderNumber", senderNumber}});
}

void pushIdsAvailable(std::function<void(const std::string&, const std::string&)> cb) {
  record("push", {{"call", "idsAvailable"}});
  // Headless, a device's stand-in identity, the same from run to run. The
  // window has no push service: no token, so nothing is registered.
  if (recordOnly()) {
    if (cb) cb("4f1c2d3e-5a6b-4c7d-8e9f-0a1b2c3d4e5f", "desktop-push-token-0001");
    return;
  }
  push().onIds = std::move(cb);
  // The subscription may have come before anyone asked for it; then the callback runs now, inside
  // this call. It gets the one id in both places, as in pushIdArrived.
  if (!push().id.empty() && push().onIds) push().onIds(push().id, push().id);
}

// Held weakly: this does not keep the object alive, and pushAskTarget returns null once it is
// gone.
void pushAskOnTouchOf(const std::shared_ptr<Object>& obj) { push().askOn = obj; }

PushPermission pushPermission() {
#ifdef __EMSCRIPTEN__
  if (!recordOnly()) return static_cast<PushPermission>(qm_push_permission());
#endif
  return PushPermission::Unavailable;
}

void pushSubscribe(const std::string& serverKey) {
  record("push", {{"call", "subscribe"}, {"serverKey", serverKey}});
#ifdef __EMSCRIPTEN__
  if (!recordOnly()) qm_push_subscribe(serverKey.c_str());
#endif
}

void pushPost(const std::string& toPushId, const std::string& text, const nlohmann::json& data) {
  record("push", {{"call", "post"}, {"to", toPushId}, {"text", text}, {"data", data}});
}

void gameServicesInit(std::function<void(bool)> cb) {
  record("gameServices", {{"call", "init"}});
  // Answers before returning, and always with false, so the caller must be ready for its callback
  // to run inside this call.
  if (cb) cb(false);
}

void gameServicesLogin() { record("gameServices", {{"call", "login"}}); }

void gameServicesUnlockAchievement(const std::string& id) {
  record("gameServices", {{"call", "unlockAchievement"}, {"id", id}});
}

void mailCompose(const std::string& to, const std::string& subject, const std::string& body,
                 bool isHtml) {
  record("mail", {{"to", to}, {"subject", subject}, {"body", body}, {"isHtml", isHtml}});
  openOutside(detail::mailtoAddress(to, subject, body));
}

void openURL(const std::string& address) {
  record("openURL", {{"address", address}});
  openOutside(address);
}

// ------------------------------------------------------------ options

bool parseOptions(int argc, char** argv, Options& out) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option. It
    // is taken whatever it looks like: "--docs --headless" names a directory "--headless".
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        return false;
      }
      into = argv[++i];
      return true;
    };
    std::string v;
    if (a == "--headless") {
      out.headless = true;
    } else if (a == "--screen") {
      if (!value(v)) return false;
      int w = 0, h = 0;
      char tail = 0;
      // The extra %c catches trailing text: "960x640" fills two fields and passes, "960x640p"
      // fills three and is refused, and so is "960x" with one.
      if (std::sscanf(v.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0) {
        std::fprintf(stderr, "--screen wants WxH, not %s\n", v.c_str());
        return false;
      }
      out.screenW = w;
      out.screenH = h;
    } else if (a == "--docs") {
      if (!value(out.docsDir)) return false;
    } else if (a == "--settings") {
      if (!value(out.settingsFile)) return false;
    } else if (a == "--time") {
      if (!value(out.startTime)) return false;
      int64_t t;
      // Parsed here only to refuse a bad time early; t is dropped, and applyOptions parses the
      // kept string again.
      if (!qm::parseDateTime(out.startTime, t)) {
        std::fprintf(stderr, "--time wants \"YYYY-MM-DD HH:MM:SS\", not %s\n", out.startTime.c_str());
        return false;
      }
    } else if (a == "--scene") {
      if (!value(out.scene)) return false;
    } else if (a == "--script") {
      if (!value(out.script)) return false;
    } else if (a == "--resources") {
      if (!value(out.resourcesDir)) return false;
    } else if (a == "--set") {
      if (!value(v)) return false;
      if (v.find('=') == std::string::npos) {
        std::fprintf(stderr, "--set wants KEY=VALUE, not %s\n", v.c_str());
        return false;
      }
      out.overrides.push_back(v);
    } else if (a == "--device-system") {
      if (!value(out.deviceSystem)) return false;
    } else if (a == "--device-version") {
      if (!value(out.deviceVersion)) return false;
    } else if (a == "--environment") {
      if (!value(out.environment)) return false;
    } else if (a == "--safe-top" || a == "--safe-height") {
      if (!value(v)) return false;
      char* end = nullptr;
      float f = std::strtof(v.c_str(), &end);
      // Refuses text with no number at its start, text after the number, and negatives. A negative
      // in Options means "not given" to applyOptions.
      if (end == v.c_str() || *end || f < 0) {
        std::fprintf(stderr, "%s wants a number, not %s\n", a.c_str(), v.c_str());
        return false;
      }
      (a == "--safe-top" ? out.safeTop : out.safeHeight) = f;
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      return false;
    }
  }
  return true;
}

namespace detail {

void setDevice(const Device& d) { dev() = d; }
float screenWidth() { return dev().contentWidth; }
float screenHeight() { return dev().contentHeight; }

void openAudio() {
  if (audio().open) return;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
      Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
    // Having no audio device is no error: open stays false, and playSound and stopAllSounds then
    // do nothing.
    std::printf("no audio device, sound is off\n");
    return;
  }
  Mix_AllocateChannels(16);
  audio().open = true;
}

void closeAudio() {
  auto& a = audio();
  if (!a.open) return;
  // The order matters: channels stop before their chunks are freed, and the chunks are freed while
  // the mixer is still open.
  Mix_HaltChannel(-1);
  for (auto& [id, c] : a.chunks)
    if (c) Mix_FreeChunk(c);
  a.chunks.clear();
  Mix_CloseAudio();
  a.open = false;
}

void resetServices() {
  calls().clear();
  // Drops the callback, the id and the touch target together, so nothing from an earlier run is
  // called in the next.
  push() = Push{};
}

std::shared_ptr<Object> pushAskTarget() { return push().askOn.lock(); }

void pushIdArrived(const std::string& id) {
  // The same subscription again (each start subscribes) is registered already.
  if (id.empty() || id == push().id) return;
  // Stored before the callback runs, so the same id arriving again is ignored. The callback is
  // called through a copy, so it may replace or reset the stored one.
  push().id = id;
  if (auto onIds = push().onIds) guarded("push ids", [&] { onIds(id, id); });
}

std::string mailtoAddress(const std::string& to, const std::string& subject, const std::string& body) {
  // Everything but the unreserved characters, so that no "&", "?", "#" or
  // line break of the texts changes the address's meaning.
  // The address keeps its "@" as mail programs expect it.
  auto encoded = [](const std::string& text, bool address = false) {
    std::string out;
    for (unsigned char c : text) {
      // Works byte by byte, so a character outside ASCII gives several escapes: "é" in UTF-8
      // becomes "%C3%A9", and a space becomes "%20".
      if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || (address && c == '@')) {
        out += static_cast<char>(c);
      } else {
        // Room for the percent sign, two hex digits and the closing null.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  };
  std::string address = "mailto:" + encoded(to, true);
  // The first field present takes "?", a later one "&": subject "Hi" and body "A b" give
  // "?subject=Hi&body=A%20b", while a body alone gives "?body=A%20b".
  const char* joint = "?";
  if (!subject.empty()) address += std::exchange(joint, "&") + std::string("subject=") + encoded(subject);
  if (!body.empty()) address += joint + std::string("body=") + encoded(body);
  return address;
}

bool applyOptions(const Options& o, bool headless) {
  namespace fs = std::filesystem;
  // Must come first: the default settings file and the {resources} replacement below both depend
  // on this directory.
  qm::setResourceDir(o.resourcesDir.empty() ? QM_BUILD_RESOURCE_DIR : o.resourcesDir);
  std::string docs = o.docsDir;
  if (docs.empty()) {
    const char* home = std::getenv("HOME");
    docs = std::string(home ? home : ".") + "/.local/share/quipmoor";
  }
  std::error_code ec;
  // The error code is not looked at, because the directory test that follows decides whether the
  // path can be used.
  fs::create_directories(docs, ec);
  if (!fs::is_directory(docs)) {
    std::fprintf(stderr, "cannot use documents directory %s\n", docs.c_str());
    return false;
  }
  while (docs.size() > 1 && docs.back() == '/') docs.pop_back();
  qm::setDocumentsDir(docs);

  auto& s = qm::settings();
  // Back to the defaults, so that values from an earlier run in the same process do not linger.
  s = qm::Settings{};
  std::string file = o.settingsFile.empty() ? resourcePath("settings.json") : o.settingsFile;
  // Only a settings file named in the options has to load; without the default one, the built-in
  // values stand.
  if (!s.load(file) && !o.settingsFile.empty()) {
    std::fprintf(stderr, "cannot read settings file %s\n", file.c_str());
    return false;
  }
  // Applied after the file, in the order given, so an override wins over the file's value.
  for (auto& kv : o.overrides)
    if (!s.applyOverride(kv)) return false;
  for (size_t p; (p = s.webSite.find("{resources}")) != std::string::npos;)
    s.webSite.replace(p, std::strlen("{resources}"), qm::resourceDir());

  Device d;
  describeSystem(d);
  if (!o.deviceSystem.empty()) d.system = o.deviceSystem;
  if (!o.deviceVersion.empty()) d.systemVersion = o.deviceVersion;
  if (!o.environment.empty()) d.environment = o.environment;
  d.pixelWidth = o.screenW;
  d.pixelHeight = o.screenH;
  d.contentWidth = static_cast<float>(o.screenW);
  d.contentHeight = static_cast<float>(o.screenH);
  d.safeTop = o.safeTop >= 0 ? o.safeTop : 0;
  // Without the option the safe area is the full content height: 960 for a screen of 640x960.
  d.safeHeight = o.safeHeight >= 0 ? o.safeHeight : d.contentHeight;
  setDevice(d);

  clipboard() = {!headless, ""};
  recordOnly() = headless;
  if (headless) {
    int64_t start = qm::wallClockSeconds();
    if (!o.startTime.empty() && !qm::parseDateTime(o.startTime, start)) {
      std::fprintf(stderr, "bad --time %s\n", o.startTime.c_str());
      return false;
    }
    // Headless, the clock follows the engine's time, not real time: when now() is 90000 ms, it
    // reads start + 90 seconds. start is captured by value because the source outlives this call.
    qm::setWallClockSource([start] { return start + now() / 1000; });
  } else {
    // Removes the source a headless run may have set before.
    qm::setWallClockSource(nullptr);
  }
  return true;
}

}  // namespace detail
}  // namespace pf
