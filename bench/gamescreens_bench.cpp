// One software-rendered frame of the game screen in the middle of a game: a
// board with tiles, marks of a failed check, a word preview, the clock and the
// buttons, drawn the way the window draws it. Beside it, at the same sizes,
// the floor: a clear and one full-screen copy.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "game/board.h"
#include "platform/platform.h"
#include "platform/render.h"
#include "shell/launch.h"

namespace {

namespace fs = std::filesystem;

class Home : public pf::Scene {};
pf::SceneRegistration home("benchHome", [] { return std::make_unique<Home>(); });

// A game's moves in squares and slots, placed on any screen by its geometry.
struct RackToCell { int slot, col, row; };
struct CellToCell { int col, row, toCol, toRow; };
struct Button { int index; };
struct Wait { int ms; };
using Step = std::variant<RackToCell, CellToCell, Button, Wait>;

const Step kMidGame[] = {
    Wait{1500}, RackToCell{1, 2, 6}, RackToCell{3, 3, 6}, RackToCell{2, 4, 6}, RackToCell{5, 5, 6},
    RackToCell{4, 6, 6}, Button{1}, Wait{2000}, Button{2}, RackToCell{1, 2, 4}, RackToCell{2, 2, 5},
    RackToCell{3, 0, 0}, RackToCell{4, 7, 6}, Wait{3000}, Button{1}, Wait{3000}, CellToCell{0, 0, 1, 4},
    Wait{150}};

std::vector<std::string> midGameScript(int w, int h) {
  const qm::Geometry g = qm::computeGeometry(w, h, 0, static_cast<double>(h) / w);
  const double half = g.letterSize / 2.0;
  auto cell = [&](int c, int r) {
    return std::to_string(g.boardX + c * g.letterSize + half) + " " +
           std::to_string(g.boardY + r * g.letterSize + half);
  };
  auto slot = [&](int s) {
    return std::to_string(g.boardX + (s - 1) * g.letterSize + half) + " " +
           std::to_string(g.boardY + g.rackTileY + half);
  };
  std::vector<std::string> lines = {"set gameType \"2Min\"", "set gameSeconds 121",
                                    "set totalLettersToWin -3", "set theGame \"GORFODEIROEAMIC\"",
                                    "goto level1"};
  for (const Step& s : kMidGame) {
    if (auto* m = std::get_if<RackToCell>(&s))
      lines.push_back("drag " + slot(m->slot) + " " + cell(m->col, m->row));
    else if (auto* m = std::get_if<CellToCell>(&s))
      lines.push_back("drag " + cell(m->col, m->row) + " " + cell(m->toCol, m->toRow));
    else if (auto* b = std::get_if<Button>(&s))
      lines.push_back("tap " + std::to_string(g.boardX + (b->index - 0.5) * w / 5.0) + " " +
                      std::to_string(g.yButtons / 2.0));
    else
      lines.push_back("wait " + std::to_string(std::get<Wait>(s).ms));
  }
  return lines;
}

struct Canvas {
  SDL_Surface* surface;
  SDL_Renderer* renderer;
  Canvas(int w, int h)
      : surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888)),
        renderer(SDL_CreateSoftwareRenderer(surface)) {}
  ~Canvas() {
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
  }
};

void BM_Level1Frame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  pf::Options o;
  o.headless = true;
  o.screenW = w;
  o.screenH = h;
  o.docsDir = (fs::temp_directory_path() / "qm_bench_gamescreens").string();
  o.startTime = "2026-03-02 09:00:00";
  o.overrides = {"gamePort=1", "wordPort=1"};
  pf::startHeadless(o, [] {
    qm::launch("benchHome");
    qm::installDriverHooks();
  });
  for (const std::string& line : midGameScript(w, h)) {
    auto r = pf::driverCommand(line);
    if (!r.value("ok", false)) state.SkipWithError(("driver refused: " + line).c_str());
  }
  {
    Canvas c(w, h);
    pf::detail::renderFrame(c.renderer, 1);  // pictures and glyphs are loaded once, as in the window
    for (auto _ : state) {
      pf::detail::renderFrame(c.renderer, 1);
      benchmark::ClobberMemory();
    }
    pf::detail::releaseTextures();
  }
  pf::stopHeadless();
}
BENCHMARK(BM_Level1Frame)->Args({720, 1280})->Args({1080, 2400})->Unit(benchmark::kMillisecond);

// The least a frame can cost: clearing the screen and copying one picture over all of it.
void BM_ClearAndCopyFloor(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Canvas c(w, h);
  SDL_Texture* full = SDL_CreateTexture(c.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, w, h);
  std::vector<Uint32> pixels(static_cast<size_t>(w) * h, 0xff806040);
  SDL_UpdateTexture(full, nullptr, pixels.data(), w * 4);
  SDL_SetTextureBlendMode(full, SDL_BLENDMODE_NONE);
  for (auto _ : state) {
    SDL_SetRenderDrawColor(c.renderer, 0, 0, 0, 255);
    SDL_RenderClear(c.renderer);
    SDL_RenderCopy(c.renderer, full, nullptr, nullptr);
    benchmark::ClobberMemory();
  }
  SDL_DestroyTexture(full);
}
BENCHMARK(BM_ClearAndCopyFloor)->Args({720, 1280})->Args({1080, 2400})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
