// Screenshots in software and the page view.
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "headless.h"
#include "platform/platform.h"
#include "platform/render.h"

namespace {

namespace fs = std::filesystem;

// Checks drawing by looking at the colours of single pixels. Most tests build objects on the stage
// and call pixel, which takes a screenshot through the driver, loads the PNG back and keeps it, so
// that shotPixel can read more points without drawing again. The still-group test instead draws
// successive frames with one software renderer of its own, and the page tests also look at the
// loaded HTML and the scroll position. Pictures and pages are written below the test's documents
// directory, which the base fixture removes.
class Render : public HeadlessTest {
 protected:
  void SetUp() override {
    // Made here because the tests write their pictures into it, and the base fixture creates just
    // the documents directory itself.
    fs::create_directories(docs / "res");
    pf::Options o;
    o.resourcesDir = (docs / "res").string();
    o.screenW = 320;
    o.screenH = 480;
    startHeadless(o);
  }
  void TearDown() override {
    HeadlessTest::TearDown();
    if (shot) SDL_FreeSurface(shot);
  }

  // Renders and returns the pixel at (x, y) as 0xRRGGBB.
  uint32_t pixel(int x, int y) {
    std::string file = (docs / "shot.png").string();
    auto answer = pf::driverCommand("screenshot " + file);
    EXPECT_TRUE(answer["ok"]) << answer;
    if (shot) SDL_FreeSurface(shot);
    // Cleared before loading, so a screenshot that can't be read leaves no pointer to the freed
    // surface and shotPixel returns its marker value.
    shot = nullptr;
    if (SDL_Surface* s = IMG_Load(file.c_str())) {
      // Converting to a 32-bit format lets shotPixel index the pixels as uint32_t whatever format
      // the PNG was loaded in.
      shot = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB888, 0);
      SDL_FreeSurface(s);
    }
    return shotPixel(x, y);
  }
  // The pixel at (x, y) of the last screenshot.
  uint32_t shotPixel(int x, int y) {
    // The marker has bits set above the low 24, so it can't equal a real pixel, which is masked to
    // 0xRRGGBB.
    if (!shot) return 0xdeadbeef;
    width = shot->w;
    height = shot->h;
    // The pitch is in bytes and may include padding, so a row is pitch / 4 pixels long, not
    // necessarily the width.
    return static_cast<uint32_t*>(shot->pixels)[y * shot->pitch / 4 + x] & 0xffffff;
  }

  SDL_Surface* shot = nullptr;
  // Size of the last screenshot, filled in by shotPixel and therefore meaningful only after a
  // pixel has been read.
  int width = 0, height = 0;
};

TEST_F(Render, ScreenshotIsAPngOfTheScreenWithTheTreeDrawn) {
  auto red = pf::newRect(&pf::stage(), 100, 100, 40, 40);
  red->fill = {1, 0, 0, 1};
  auto faded = pf::newRect(&pf::stage(), 200, 100, 40, 40);
  faded->fill = {1, 1, 1, 1};
  faded->alpha = 0.5f;
  auto g = pf::newGroup(&pf::stage());
  g->x = 50;
  g->y = 300;
  g->xScale = g->yScale = 2;
  // Centred at (10, 10) in a group at (50, 300) with scale 2, so its centre lands at 50 + 2 * 10 =
  // 70 and 300 + 2 * 10 = 320 on the screen.
  auto blue = pf::newRoundedRect(g.get(), 10, 10, 10, 10, 3);
  blue->fill = {0, 0, 1, 1};
  pf::newImage(&pf::stage(), "noSuchPicture.png", 20, 20)->x = 300;
  pf::newText(&pf::stage(), "Hello", 160, 400, 24, true)->embossed = true;
  EXPECT_EQ(pixel(100, 100), 0xff0000u);
  EXPECT_EQ(width, 320);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(pixel(5, 5), 0x000000u);
  // Half-opaque white over black gives 127.5, and the tolerance of 2 leaves room for rounding.
  EXPECT_NEAR(static_cast<int>(pixel(200, 100) & 0xff), 128, 2);
  EXPECT_EQ(pixel(70, 320), 0x0000ffu);  // the group's origin and scale apply
  EXPECT_EQ(pixel(300, 5), 0x999999u);   // a missing picture is a grey box
}

// A 128 px picture from a function of the pixel's column.
void writePicture(const fs::path& file, uint32_t (*argb)(int x)) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 128, 128, 32, SDL_PIXELFORMAT_ARGB8888);
  auto* px = static_cast<uint32_t*>(s->pixels);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) px[y * s->pitch / 4 + x] = argb(x);
  IMG_SavePNG(s, file.c_str());
  SDL_FreeSurface(s);
}

TEST_F(Render, PicturesAreScaledSmoothlyAndKeepTheirTransparencyAndOpacity) {
  writePicture(docs / "res" / "stripes.png", [](int x) { return x % 2 ? 0xffffffffu : 0xff000000u; });
  writePicture(docs / "res" / "window.png", [](int x) { return x < 64 ? 0u : 0xffffffffu; });
  // Centred at 240 and 160 wide, it covers x from 160 to 320, so the cases placed at x = 200 have
  // red behind them.
  pf::newRect(&pf::stage(), 240, 240, 160, 480)->fill = {1, 0, 0, 1};  // red right half
  struct Case {
    const char* file;
    float left, top, size, alpha;
    int x, y;               // where to look
    uint32_t redLo, redHi;  // the red channel there
  } cases[] = {
      {"stripes.png", 10, 10, 64, 1, 40, 40, 100, 155},       // shrunk: the stripes average to grey
      {"stripes.png", 10, 100, 128, 1, 11, 150, 255, 255},    // at its own size: a white stripe
      {"stripes.png", 100, 10, 24, 1, 110, 20, 100, 155},     // shrunk by more than half: still grey
      {"stripes.png", 200, 10, 64, 0.5f, 230, 40, 170, 215},  // half opacity: grey mixed with the red
      {"stripes.png", 200, 100, 64, 1, 230, 130, 100, 155},   // opaque: covers the red
      {"window.png", 200, 200, 64, 1, 205, 230, 255, 255},    // clear half: the red shows
      {"window.png", 200, 200, 64, 1, 250, 230, 255, 255},    // white half
  };
  for (auto& c : cases) {
    auto img = pf::newImage(&pf::stage(), c.file, c.size, c.size);
    // With the anchor at the corner, left and top give the picture's upper left pixel, and a
    // sample point is an offset from it: 11 - 10 is column 1 of the unscaled stripes, a white one.
    img->anchorX = img->anchorY = 0;
    img->x = c.left;
    img->y = c.top;
    img->alpha = c.alpha;
  }
  for (auto& c : cases) {
    // For the half-opaque stripes the red channel is about 128 / 2 + 255 / 2 = 191, inside 170 to
    // 215; opaque stripes stay near 128.
    uint32_t red = pixel(c.x, c.y) >> 16;
    EXPECT_GE(red, c.redLo) << c.file << " at " << c.size << ", alpha " << c.alpha;
    EXPECT_LE(red, c.redHi) << c.file << " at " << c.size << ", alpha " << c.alpha;
  }
  // White also has a red channel of 255, so the range check can't tell a clear half from a white
  // one; the full colour can.
  EXPECT_EQ(pixel(205, 230), 0xff0000u);
}

TEST_F(Render, PicturesSideBySideAtFractionalPlacesLeaveNoGap) {
  writePicture(docs / "res" / "grey.png", [](int) { return 0xff808080u; });
  for (int i = 0; i < 6; ++i) {
    auto img = pf::newImage(&pf::stage(), "grey.png", 10.4f, 10.4f);
    img->anchorX = img->anchorY = 0;
    // Six pictures 10.4 wide run from 100.3 to 162.7. The loop below stays off the partly covered
    // columns 100 and 162, while 99 and 163 must still be background.
    img->x = 100.3f + 10.4f * i;
    img->y = 20.6f;
  }
  // Called for the screenshot it takes; the reads that follow share it.
  pixel(0, 0);
  for (int x = 101; x < 162; ++x) EXPECT_EQ(shotPixel(x, 25), 0x808080u) << x;
  EXPECT_EQ(shotPixel(99, 25), 0u);
  EXPECT_EQ(shotPixel(163, 25), 0u);
}

TEST_F(Render, AStillGroupIsDrawnAfreshWhenAnythingInItChanges) {
  writePicture(docs / "res" / "grey.png", [](int) { return 0xff808080u; });
  writePicture(docs / "res" / "white.png", [](int) { return 0xffffffffu; });
  auto still = pf::newGroup(&pf::stage());
  still->still = true;
  // An opaque backing over the whole 320 by 480 screen; the test later makes it translucent to
  // leave that case.
  auto backing = pf::newRect(still.get(), 160, 240, 320, 480);
  backing->fill = {0, 0, 1, 1};
  auto square = pf::newImage(still.get(), "grey.png", 20, 20);
  square->anchorX = square->anchorY = 0;
  square->x = square->y = 10;
  auto tile = pf::newRect(&pf::stage(), 300, 300, 20, 20);  // in front, outside the group
  tile->fill = {1, 0, 0, 1};

  SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, 320, 480, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(surf);
  auto at = [&](int x, int y) {
    // Every read draws a new frame with the same renderer, so a picture kept from an earlier frame
    // would show up as a stale colour.
    pf::detail::renderFrame(r, 1);
    return static_cast<uint32_t*>(surf->pixels)[y * surf->pitch / 4 + x] & 0xffffff;
  };
  EXPECT_EQ(at(15, 15), 0x808080u);
  EXPECT_EQ(at(300, 300), 0xff0000u);
  // The square now covers x from 40 to 60, so (15, 15) must fall back to the blue backing.
  square->x = 40;
  EXPECT_EQ(at(15, 15), 0x0000ffu);
  EXPECT_EQ(at(45, 15), 0x808080u);
  square->file = "white.png";
  EXPECT_EQ(at(45, 15), 0xffffffu);
  square->alpha = 0.5f;
  // White at half opacity over blue: red and green become 0x80 and blue stays 0xff.
  EXPECT_EQ(at(45, 15), 0x8080ffu);
  backing->fill = {0, 1, 0, 1};
  EXPECT_EQ(at(5, 5), 0x00ff00u);
  still->alpha = 0.5f;  // fading: the kept picture shows through, over the cleared screen
  EXPECT_EQ(at(5, 5), 0x008000u);
  backing->fill = {0, 1, 0, 0.5f};  // no longer opaque beneath: drawn one by one
  // Half-opaque green in a half-opaque group leaves a quarter of 255, which is 0x40.
  EXPECT_EQ(at(5, 5), 0x004000u);
  // Textures belong to the renderer and are destroyed with it, so they are released first; the
  // surface goes last because the renderer draws into it.
  pf::detail::releaseTextures();
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(surf);
}

TEST_F(Render, AlertIsDrawnAboveEverything) {
  pf::newRect(&pf::stage(), 160, 240, 320, 480)->fill = {1, 0, 0, 1};
  pf::showAlert("Title", "Message", {"OK"});
  uint32_t dimmed = pixel(2, 2);
  EXPECT_LT((dimmed >> 16) & 0xff, 0xffu);
  // The red behind has no blue at all, so a high blue value can only come from the box.
  EXPECT_GT((pixel(160, 240) & 0xff), 0xf0u);  // the box is light
}

// The temporary stream closes at the end of the statement, so the text is on disk before a page
// loads it.
void writeFile(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

TEST_F(Render, PageShowsFilesDocumentsAndHttpInItsBackground) {
  writeFile(docs / "wordList.htm", "<html><body bgcolor=\"#00ff00\"><h1>Words</h1><p>qi <b>za</b></p></body></html>");
  auto page = pf::newPage(&pf::stage(), "wordList.htm", 160, 240, 200, 200);
  EXPECT_NE(page->html.find("Words"), std::string::npos);
  // The page reaches from y = 140 to 340, so this point lies near its bottom edge, below the short
  // text, where just the background shows.
  EXPECT_EQ(pixel(160, 330), 0x00ff00u);
  EXPECT_EQ(pf::newPage(nullptr, "file://" + (docs / "wordList.htm").string(), 0, 0, 9, 9)->html, page->html);
  EXPECT_EQ(pf::newPage(nullptr, (docs / "wordList.htm").string(), 0, 0, 9, 9)->html, page->html);
  // A file that isn't there, a path leading out of the documents, an unresolvable host and a
  // refused connection all end in the same notice.
  for (auto bad : {"missing.htm", "../etc/passwd", "https://example.invalid/", "http://127.0.0.1:1/x"})
    EXPECT_NE(pf::newPage(nullptr, bad, 0, 0, 9, 9)->html.find("Page not available"), std::string::npos) << bad;

  int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  // The port was left at 0, so the system chose a free one; it is read back here to build the
  // address.
  getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  listen(server, 1);
  std::string request;
  // newPage gets its answer while this test is waiting in the call, so the server needs a thread
  // of its own. It serves one connection and then closes it, which marks the end of a reply that
  // states no length.
  std::thread serve([&] {
    int c = accept(server, nullptr, nullptr);
    char buf[1024];
    ssize_t n = recv(c, buf, sizeof buf, 0);
    request.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
    std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>Thank you</p>";
    send(c, reply.data(), reply.size(), 0);
    close(c);
  });
  std::string address = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/ThankYou.htm";
  auto web = pf::newPage(nullptr, address, 0, 0, 100, 100);
  // The join comes before request is read, since the thread writes it.
  serve.join();
  close(server);
  EXPECT_EQ(web->html, "<p>Thank you</p>");
  EXPECT_EQ(request.rfind("GET /ThankYou.htm HTTP/1.0\r\n", 0), 0u);
}

TEST_F(Render, PageScrollsWithADragWithinItsText) {
  std::string html = "<body>";
  for (int i = 0; i < 60; ++i) html += "<p>line " + std::to_string(i) + "</p>";
  writeFile(docs / "long.htm", html);
  auto page = pf::newPage(&pf::stage(), "long.htm", 160, 240, 200, 200);
  // Dragging up by 100 moves the text up by the same amount, which makes scrollY negative.
  pf::driverCommand("drag 160 300 160 200");
  EXPECT_FLOAT_EQ(page->scrollY, -100);
  pf::driverCommand("drag 160 200 160 -20000");
  // The drag is 20200 long but stops at the end of the text, somewhere between these bounds;
  // dragging back stops at 0.
  EXPECT_LT(page->scrollY, -1000);
  EXPECT_GT(page->scrollY, -20000);
  pf::driverCommand("drag 160 200 160 20000");
  EXPECT_FLOAT_EQ(page->scrollY, 0);
}

}  // namespace
