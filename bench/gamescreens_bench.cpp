// One software-rendered frame of the game screen in the middle of a game at
// 720x1280: a board with tiles, marks of a failed check, a word preview, the
// clock and the buttons, drawn the way the window draws it.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/platform.h"
#include "platform/render.h"
#include "shell/launch.h"

namespace {

namespace fs = std::filesystem;

class Home : public pf::Scene {};
pf::SceneRegistration home("benchHome", [] { return std::make_unique<Home>(); });

// Rack slots sit at y 1230 and squares are 80 wide from y 58 on this screen.
const char* kMidGame[] = {
    "set gameType \"2Min\"", "set gameSeconds 121", "set totalLettersToWin -3",
    "set theGame \"GORFODEIROEAMIC\"", "goto level1", "wait 1500",
    "drag 40 1230 200 578", "drag 200 1230 280 578", "drag 120 1230 360 578",
    "drag 360 1230 440 578", "drag 280 1230 520 578", "tap 72 29", "wait 2000", "tap 216 29",
    "drag 40 1230 200 418", "drag 120 1230 200 498", "drag 200 1230 40 98",
    "drag 280 1230 600 578", "wait 3000", "tap 72 29", "wait 3000", "drag 40 98 120 418",
    "wait 150"};

void BM_Level1Frame(benchmark::State& state) {
  pf::Options o;
  o.headless = true;
  o.screenW = 720;
  o.screenH = 1280;
  o.docsDir = (fs::temp_directory_path() / "qm_bench_gamescreens").string();
  o.startTime = "2026-03-02 09:00:00";
  o.overrides = {"gamePort=1", "wordPort=1"};
  pf::startHeadless(o, [] {
    qm::launch("benchHome");
    qm::installDriverHooks();
  });
  for (const char* line : kMidGame) {
    auto r = pf::driverCommand(line);
    if (!r.value("ok", false)) state.SkipWithError(("driver refused: " + std::string(line)).c_str());
  }
  SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(surf);
  pf::detail::renderFrame(r, 1);  // pictures and glyphs are loaded once, as in the window
  for (auto _ : state) {
    pf::detail::renderFrame(r, 1);
    benchmark::ClobberMemory();
  }
  pf::detail::releaseTextures();
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(surf);
  pf::stopHeadless();
}
BENCHMARK(BM_Level1Frame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
