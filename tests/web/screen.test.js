// The page on the screens it meets: frames only when something moves, the
// canvas on the visible viewport and the safe area, the keyboard raised in
// the touch's own handler and kept from shrinking the game, and devices
// turned on their side. Screenshots land beside the other tests'.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { Page, shareBrowserAndServer, signUp, playWord, globalParams, sleep } = require('./support.js');

const shared = shareBrowserAndServer();

// Counts the browser frames in which the page drew with WebGL, whatever the
// game's own bookkeeping says.
const countDrawnFrames = () => {
  window.qmDrewNow = false;
  window.qmDrawnFrames = 0;
  for (const proto of [window.WebGLRenderingContext, window.WebGL2RenderingContext]) {
    if (!proto) continue;
    for (const name of ['drawArrays', 'drawElements']) {
      const original = proto.prototype[name];
      proto.prototype[name] = function (...args) { window.qmDrewNow = true; return original.apply(this, args); };
    }
  }
  const tick = () => {
    if (window.qmDrewNow) window.qmDrawnFrames++;
    window.qmDrewNow = false;
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
};

async function openCounting(shape, url = shared.server.url) {
  const context = await shared.browser.newContext({ ...require('./support.js').shapes[shape], hasTouch: true, isMobile: true });
  await context.addInitScript(countDrawnFrames);
  const page = await context.newPage();
  const p = new Page(context, page, shape);
  p.cdp = await context.newCDPSession(page);
  await p.load(url);
  return p;
}

const drawnFrames = (p) => p.page.evaluate(() => window.qmDrawnFrames);
const busy = async (p) => (await p.cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
const canvasBox = (p) => p.page.evaluate(() => {
  const b = Module.canvas.getBoundingClientRect();
  return { width: b.width, height: b.height, pixels: [Module.canvas.width, Module.canvas.height] };
});
const metrics = async (p) => (await p.look('globals')).metrics;

test('a still menu draws nothing and leaves the page idle; a drag draws at the display rate', { timeout: 120000 }, async () => {
  const player = await openCounting('phone');
  await signUp(player, 'still_phone');
  await sleep(1000);  // the menu's fade has ended
  await player.cdp.send('Performance.enable');
  const [frames0, busy0, t0] = [await drawnFrames(player), await busy(player), Date.now()];
  await sleep(3000);
  const [frames1, busy1, t1] = [await drawnFrames(player), await busy(player), Date.now()];
  assert.equal(frames1 - frames0, 0, 'frames drawn at the still menu');
  const share = (busy1 - busy0) * 1000 / (t1 - t0);
  assert.ok(share <= 0.05, `the main thread busy ${(share * 100).toFixed(1)} % of the time`);

  await player.tapButton('Standard Game');
  await player.untilScene('level1');
  const tree = await player.until((t) => t.objects.filter((o) => (o.file || '').startsWith('letter')).length >= 5, 'tiles');
  await sleep(1500);
  const tile = tree.objects.filter((o) => (o.file || '').startsWith('letter')).sort((a, b) => b.y - a.y)[0];
  const x = tile.x + tile.width / 2, y = tile.y + tile.height / 2;
  const before = await drawnFrames(player);
  const steps = 40;
  await player.drag(x, y, x * 0.5, y * 0.5, steps);
  const during = (await drawnFrames(player)) - before;
  // Every step moves the tile; a busy machine may merge a few into one frame.
  assert.ok(during >= steps / 2, `${during} frames drawn for ${steps} steps of the drag`);

  // Hidden, the page draws nothing while the game's clock runs on; shown again, it draws.
  const clock = async () => (await player.look()).objects.find((o) => o.kind === 'text' && /^\d+:\d\d$/.test(o.text)).text;
  const setHidden = (hidden) => player.page.evaluate((h) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => h });
    document.dispatchEvent(new Event('visibilitychange'));
  }, hidden);
  await setHidden(true);
  await sleep(200);
  const [hiddenFrames, hiddenClock] = [await drawnFrames(player), await clock()];
  await sleep(2500);
  assert.equal((await drawnFrames(player)) - hiddenFrames, 0, 'frames drawn while hidden');
  assert.notEqual(await clock(), hiddenClock, 'the clock stopped while hidden');
  await setHidden(false);
  await player.page.waitForFunction((n) => window.qmDrawnFrames > n, hiddenFrames, { timeout: 3000 });
  await player.close();
});

test('the canvas takes the visible viewport and follows it, but not a keyboard that shrinks it', { timeout: 60000 }, async () => {
  const player = await Page.open(shared.browser, 'phone', shared.server.url);
  assert.deepEqual(await canvasBox(player), { width: 390, height: 844, pixels: [1170, 2532] });
  await player.answerAlert('OK');
  await player.page.setViewportSize({ width: 390, height: 760 });  // the browser's toolbar shown
  await player.page.waitForFunction(() => Module.canvas.getBoundingClientRect().height === 760);
  assert.deepEqual((await canvasBox(player)).pixels, [1170, 2280]);

  // The keyboard is up by the end of the touch's own handler.
  await player.page.evaluate(() => window.addEventListener('touchend', () => {
    window.qmFocusAtTouchEnd = document.activeElement && document.activeElement.id;
  }));
  const field = (await player.look()).objects.find((o) => o.kind === 'field' && o.placeholder === 'User Id');
  // The content (1170 x 2532) is letterboxed in the shorter canvas: its point in CSS pixels.
  const scale = Math.min(1170 / 1170, 2280 / 2532) / 3;
  const offX = (390 - 1170 * scale) / 2, offY = (760 - 2532 * scale) / 2;
  await player.page.touchscreen.tap(offX + (field.x + field.width / 2) * scale, offY + (field.y + field.height / 2) * scale);
  assert.equal(await player.page.evaluate(() => window.qmFocusAtTouchEnd), 'keyboard');
  await player.page.setViewportSize({ width: 390, height: 420 });  // the keyboard takes the bottom
  await sleep(300);
  assert.equal((await canvasBox(player)).height, 760, 'the game shrank under the keyboard');
  await player.shot('keyboard-phone');
  await player.page.evaluate(() => document.getElementById('keyboard').blur());
  await player.page.waitForFunction(() => Module.canvas.getBoundingClientRect().height === 420);
  await player.close();
});

test("the safe area's insets keep the game's buttons clear of a notch and a gesture bar", { timeout: 60000 }, async () => {
  const context = await shared.browser.newContext({ ...require('./support.js').shapes.phone, hasTouch: true, isMobile: true });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setSafeAreaInsetsOverride', { insets: { top: 47, bottom: 34 } });
  const player = new Page(context, page, 'phone');
  player.cdp = cdp;
  await player.load(shared.server.url);
  const m = await metrics(player);
  assert.equal(m.absoluteYtop, 47 * 3);
  assert.equal(m.absoluteYbottom, (844 - 34) * 3);
  await signUp(player, 'safe_phone');
  await player.tapButton('Standard Game');
  await player.untilScene('level1');
  const tree = await player.until((t) => t.objects.some((o) => o.name === 'button1'), 'the game strip');
  for (const name of ['button1', 'button2', 'button3'])
    assert.ok(tree.objects.find((o) => o.name === name).y >= 47 * 3, `${name} under the notch`);
  const rack = tree.objects.find((o) => (o.file || '').startsWith('rack'));
  assert.ok(rack.y + rack.height <= (844 - 34) * 3, 'the rack under the gesture bar');
  await sleep(1000);
  await player.shot('safe-area-phone');
  await player.close();
});

// Where the content (no safe insets here) sits fitted into the canvas, in
// CSS pixels: its scale and offsets, as Page.fit takes them.
const letterbox = async (p) => {
  const m = await metrics(p);
  const box = await canvasBox(p);
  const scale = Math.min(box.pixels[0] / m.xRange, box.pixels[1] / m.absoluteYbottom) * box.width / box.pixels[0];
  return { scale, x: (box.width - m.xRange * scale) / 2, y: (box.height - m.absoluteYbottom * scale) / 2, width: m.xRange * scale };
};
// The game's drawn width on the canvas, in CSS pixels.
const drawnWidth = async (p) => (await letterbox(p)).width;

for (const shape of ['phone', 'tablet']) {
  test(`a ${shape} turned on its side and back, in a game whose clock goes on`, { timeout: 90000 }, async () => {
    const player = await Page.open(shared.browser, shape, shared.server.url);
    await signUp(player, `turned_${shape}`);
    await player.tapButton('Standard Game');
    await player.untilScene('level1');
    await sleep(1500);
    const { width, height } = require('./support.js').shapes[shape].viewport;
    await player.shot(`upright-${shape}`);
    const remaining = async () => {
      const clock = (await player.look()).objects.find((o) => o.kind === 'text' && /^\d+:\d\d$/.test(o.text));
      const [min, sec] = clock.text.split(':').map(Number);
      return 60 * min + sec;
    };
    const before = await remaining();
    await player.page.setViewportSize({ width: height, height: width });
    await sleep(2500);
    const overlay = await player.page.evaluate(() => getComputedStyle(document.getElementById('upright')).display);
    await player.shot(`side-${shape}`);
    assert.ok((await remaining()) < before, 'the clock stopped while turned');
    assert.equal(await player.scene(), 'level1');
    if (shape === 'phone') {
      assert.equal(overlay, 'flex', 'a phone on its side is asked to turn upright');
    } else {
      assert.equal(overlay, 'none', 'a tablet plays on its side');
      const share = (await drawnWidth(player)) / height;
      assert.ok(share >= 0.55, `the game on its side uses ${(share * 100).toFixed(0)} % of the width`);
      // The game keeps its shape; the next screen takes the turned one.
      player.fit = await letterbox(player);
      await player.tapNamed('button3');
      await player.answerAlert('Yes');
      await player.untilScene('menu');
      player.fit = null;
      await sleep(1000);
      const next = await drawnShare(player);
      await player.shot(`side-menu-${shape}`);
      assert.ok(next >= 0.8, `the menu on its side uses ${(next * 100).toFixed(0)} % of the width`);
      await player.tapButton('Display High Scores');
      await player.untilScene('highScores');
    }
    await player.page.setViewportSize({ width, height });
    await sleep(500);
    assert.equal(await player.page.evaluate(() => getComputedStyle(document.getElementById('upright')).display), 'none');
    assert.ok(Math.abs((await drawnWidth(player)) - width) < 1, 'upright again, the game fills the width');
    if (shape === 'tablet') {
      player.fit = await letterbox(player);
      await player.tapButton('Main Menu');
      await player.untilScene('menu');
      assert.equal((await metrics(player)).xRange, width * 2, 'upright again, the next screen is upright');
      await sleep(1000);
      await player.shot('upright-again-menu-tablet');
    }
    await player.close();
  });
}

// The share of the page's width the game draws on: the columns of a
// screenshot in which some pixel differs from the black around the game.
const drawnShare = async (p) => {
  const png = (await p.page.screenshot()).toString('base64');
  return p.page.evaluate(async (data) => {
    const bytes = Uint8Array.from(atob(data), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: 'image/png' }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const g = canvas.getContext('2d');
    g.drawImage(bitmap, 0, 0);
    const px = g.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let drawn = 0;
    for (let x = 0; x < bitmap.width; ++x)
      for (let y = 0; y < bitmap.height; ++y) {
        const i = 4 * (y * bitmap.width + x);
        if (px[i] + px[i + 1] + px[i + 2] > 0) { ++drawn; break; }
      }
    return drawn / bitmap.width;
  }, png);
};

test('a tablet on its side lays the game out across its width and plays a move there', { timeout: 120000 }, async () => {
  const context = await shared.browser.newContext({ viewport: { width: 1024, height: 768 }, deviceScaleFactor: 2, hasTouch: true, isMobile: true });
  const player = new Page(context, await context.newPage(), 'tablet');
  player.cdp = await context.newCDPSession(player.page);
  await player.load(shared.server.url);
  await player.untilAlert('Welcome to Quipmoor');
  assert.equal(await player.page.evaluate(() => getComputedStyle(document.getElementById('upright')).display), 'none');
  const widthUsed = (share) => `${(share * 100).toFixed(0)} % of the width`;
  const first = await drawnShare(player);
  assert.ok(first >= 0.8, `the first screen uses ${widthUsed(first)}`);
  await signUp(player, 'wide_tablet');
  await sleep(1000);  // the menu's fade has ended
  const shares = { menu: await drawnShare(player) };
  await player.shot('wide-menu-tablet');
  await player.tapButton('Standard Game');
  const word = await playWord(player);
  let score = 0;
  for (let i = 0; i < 50 && !(score = (await globalParams(player)).wordScoreTotal); ++i) await sleep(100);
  assert.ok(score > 0, `${word} scored`);
  await sleep(1000);  // the score has counted up
  shares.game = await drawnShare(player);
  await player.shot('wide-game-tablet');
  for (const [screen, share] of Object.entries(shares))
    assert.ok(share >= 0.8, `the ${screen} uses ${widthUsed(share)}`);
  await player.close();
});

test('a phone that starts on its side lays the game out upright', { timeout: 60000 }, async () => {
  const context = await shared.browser.newContext({ viewport: { width: 844, height: 390 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true });
  const player = new Page(context, await context.newPage(), 'phone');
  await player.load(shared.server.url);
  const m = await metrics(player);
  assert.equal(m.xRange, 1170);
  assert.equal(m.absoluteYbottom, 2532);
  await player.page.setViewportSize({ width: 390, height: 844 });
  await sleep(500);
  await player.shot('started-on-side-phone');
  await player.close();
});
