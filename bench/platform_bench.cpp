// One software-rendered frame of a game-like screen at 720x1280: a board of
// tile pictures, texts and buttons, the way the window and screenshots draw.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/internal.h"
#include "platform/render.h"

namespace {

namespace fs = std::filesystem;

// A resource directory with one tile picture, so that images are real textures.
std::string tileResources() {
  fs::path dir = fs::temp_directory_path() / "qm_bench_platform";
  fs::create_directories(dir);
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 80, 80, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 230, 200, 120));
  IMG_SavePNG(s, (dir / "letterA2.png").c_str());
  SDL_FreeSurface(s);
  return dir.string();
}

void BM_RenderFrame(benchmark::State& state) {
  pf::Options o;
  o.headless = true;
  o.resourcesDir = tileResources();
  o.docsDir = (fs::temp_directory_path() / "qm_bench_platform_docs").string();
  pf::startHeadless(o, nullptr);
  auto board = pf::newGroup(&pf::stage());
  const int images = static_cast<int>(state.range(0));
  for (int i = 0; i < images; ++i) {
    auto img = pf::newImage(board.get(), "letterA2.png", 80, 80);
    img->x = static_cast<float>(40 + (i % 9) * 80);
    img->y = static_cast<float>(40 + (i / 9 % 16) * 80);
    img->alpha = i % 2 ? 1.f : 0.5f;
  }
  for (int i = 0; i < 10; ++i) pf::newText(&pf::stage(), "Score " + std::to_string(i), 360, 100.f + i * 100, 30, true);
  pf::newButton(&pf::stage(), "Submit", 360, 1200, 200, 60, {}, nullptr);
  SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(surf);
  for (auto _ : state) {
    pf::detail::renderFrame(r, 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  pf::detail::releaseTextures();
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(surf);
  pf::stopHeadless();
}
BENCHMARK(BM_RenderFrame)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

// A frame showing the longest help page in the page view, as the help menu does.
void BM_PageFrame(benchmark::State& state) {
  pf::Options o;
  o.headless = true;
  o.docsDir = (fs::temp_directory_path() / "qm_bench_platform_docs").string();
  pf::startHeadless(o, nullptr);
  auto page = pf::newPage(&pf::stage(), pf::resourcePath("web/howToPlay.htm"), 360, 640, 576, 1024);
  if (page->html.find("How to Play") == std::string::npos) state.SkipWithError("no help page");
  SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(surf);
  pf::detail::renderFrame(r, 1);  // glyphs are rendered once, as in the window
  for (auto _ : state) {
    pf::detail::renderFrame(r, 1);
    benchmark::ClobberMemory();
  }
  pf::detail::releaseTextures();
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(surf);
  pf::stopHeadless();
}
BENCHMARK(BM_PageFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
