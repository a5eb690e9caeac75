// The page as an app a phone keeps: installable by Chromium's own check,
// opened again and played with no network from what its service worker
// kept, online again without a reload once the server is back, a rebuilt
// page taken at the next start, and the phone's conveniences (the screen
// kept on, the buzz, the share sheet) asked of the browser.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { chromium } = require('playwright-core');
const { config, shapes, browserArgs, Server, Page, launchBrowser, signUp, globalParams, playWord, playWordAndQuit, sleep } =
  require('./support.js');

let browser;
test.before(async () => { browser = await launchBrowser(); });
test.after(async () => { await browser.close(); });

// Until the service worker has kept this build and runs the page.
async function kept(player) {
  return player.page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    for (;;) {
      const names = (await caches.keys()).filter((n) => n.startsWith('quipmoor-'));
      if (names.length === 1 && navigator.serviceWorker.controller) return names[0];
      await new Promise((r) => setTimeout(r, 100));
    }
  });
}

test('the page installs: Chromium finds no fault, the manifest has the game\'s name, colours and icons',
  { timeout: 60000 }, async () => {
  const server = await new Server().start();
  // A profile of its own: Chromium installs nothing from a private window.
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-web-profile-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium',
    args: browserArgs(), ...shapes.phone, hasTouch: true, isMobile: true });
  const player = new Page(context, context.pages()[0] || await context.newPage(), 'phone');
  player.cdp = await context.newCDPSession(player.page);
  try {
    await player.load(server.url);
    await kept(player);
    const { installabilityErrors } = await player.cdp.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, []);
    const { url, data } = await player.cdp.send('Page.getAppManifest');
    assert.equal(url, `${server.url}manifest.webmanifest`);
    const manifest = JSON.parse(data);
    assert.equal(manifest.display, 'standalone');
    assert.equal(manifest.orientation, 'portrait');
    assert.equal(manifest.theme_color, await player.page.$eval('meta[name=theme-color]', (m) => m.content));
    assert.ok(manifest.icons.some((i) => i.purpose === 'maskable'));
    // Every picture the manifest and the page name is there, of its type.
    const pictures = [...manifest.icons.map((i) => i.src), 'favicon.ico', 'app/apple-touch-icon.png'];
    const types = await player.page.evaluate((names) => Promise.all(names.map(async (n) => {
      const r = await fetch(n, { cache: 'no-store' });
      return `${n} ${r.status} ${r.headers.get('content-type')}`;
    })), pictures);
    assert.deepEqual(types, pictures.map((n) => `${n} 200 ${n.endsWith('.ico') ? 'image/x-icon' : 'image/png'}`));
  } finally {
    await player.close();
    await server.remove();
    fs.rmSync(profile, { recursive: true, force: true });
  }
});

// The daily's row of the challenge list, which the server's answer fills.
async function dailyRow(player) {
  const isRow = (o) => o.kind === 'text' && o.text === 'Daily Challenge';
  return (await player.until((t) => t.objects.some(isRow), 'the daily listed')).objects.find(isRow);
}

test('the page\'s own files come to Chromium as their brotli copies, which the page runs', { timeout: 60000 }, async () => {
  const server = await new Server().start();
  const context = await browser.newContext({ ...shapes.phone, hasTouch: true, isMobile: true });
  const encodings = {};
  context.on('response', (r) => {
    const name = new URL(r.url()).pathname.slice(1) || 'index.html';
    if (!r.fromServiceWorker() && !(name in encodings)) encodings[name] = r.headers()['content-encoding'] || 'none';
  });
  const player = new Page(context, await context.newPage(), 'phone');
  try {
    await player.load(server.url);
    await player.untilAlert('Welcome to Quipmoor');
    // The word files follow the first frame.
    for (let i = 0; i < 200 && !('words.data' in encodings); ++i) await sleep(50);
    const files = ['index.html', 'index.js', 'index.wasm', 'index.data', 'words.js', 'words.data'];
    assert.deepEqual(files.map((f) => `${f} ${encodings[f]}`), files.map((f) => `${f} br`));
  } finally {
    await player.close();
    await server.remove();
  }
});

test('the word files come after the first frame; a game started before them waits for them, then plays',
  { timeout: 120000 }, async () => {
  const server = await new Server().start();
  const context = await browser.newContext({ ...shapes.phone, hasTouch: true, isMobile: true });
  let release;
  const held = new Promise((r) => { release = r; });
  let askedAt = null;
  await context.route('**/words.data', async (route) => {
    askedAt = askedAt ?? Date.now();
    await held;
    await route.continue();
  });
  const player = new Page(context, await context.newPage(), 'phone');
  player.cdp = await context.newCDPSession(player.page);
  try {
    await player.load(server.url);
    const shownAt = Date.now();
    await signUp(player, 'late_words');
    assert.ok(askedAt !== null && askedAt <= Date.now(), 'the page asked for its word files');
    assert.ok(askedAt >= shownAt - 1000, 'not before its first frame');
    await player.tapButton('Standard Game');
    await sleep(1500);
    release();
    const word = await playWord(player);
    await player.untilText((t) => t.startsWith(`${word} : `), `${word} scored`);
  } finally {
    await player.close();
    await server.remove();
  }
});

test('with no network the kept page opens, plays solo, practice and the tutorial, shows its scores; back online, online play works',
  { timeout: 180000 }, async () => {
  const server = await new Server().start();
  const player = await Page.open(browser, 'phone', server.url);
  try {
    await signUp(player, 'offline_phone');
    await kept(player);
    await player.page.waitForFunction(() => !Module.qmSavePending());
    await server.stop();
    await player.context.setOffline(true);
    await player.reload();
    await player.untilScene('menu', 20000);
    await player.shot('offline-menu-phone');
    assert.equal((await globalParams(player)).userId, 'offline_phone');

    await player.tapButton('Standard Game');
    const word = await playWord(player);
    assert.ok((await globalParams(player)).wordScoreTotal > 0, `${word} scored offline`);
    await player.tapNamed('button3');
    await player.answerAlert('Yes');
    await player.untilScene('menu');
    await player.tapButton('Display High Scores');
    await player.untilScene('highScores');
    await player.tapButton('Statistics');
    await player.untilScene('statistics');
    await player.untilText((t) => t === 'Games played' || t.startsWith('No games yet'), 'the statistics');
    await player.tapButton('High Scores');
    await player.untilScene('highScores');
    await player.tapButton('Main Menu');
    await player.untilScene('menu');
    // Practice and the tutorial deal their letters with no server too.
    const aMenu = (t) => ['menu', 'helpMenu'].includes(t.scene) && !t.overlay;
    for (const game of ['Practice Game', 'Tutorial Game']) {
      if ((await player.scene()) === 'menu') await player.tapButton('Practice and Help');
      await player.untilScene('helpMenu');
      await player.tapButton(game);
      await player.untilScene('level1');
      await player.until((t) => t.objects.filter((o) => (o.file || '').startsWith('letter')).length >= 5, `${game} dealt`);
      await player.tapNamed('button3');
      await player.answerAlert('Yes');
      await player.until(aMenu, 'a menu again');
    }
    if ((await player.scene()) === 'helpMenu') await player.tapButton('Main Menu');
    await player.untilScene('menu');

    await player.tapButton('Online Menu');
    await player.untilText((t) => t === 'Server is not responding...', 'the menu\'s failure line', 15000);
    await player.tapButton('2 Min Challenges');
    await player.untilScene('DailyChallenges');
    await player.untilText((t) => t === 'Not Connected to Server', 'the failure line', 15000);

    await server.run();
    await player.context.setOffline(false);
    await player.tapButton('Main Menu');
    await player.untilScene('menu');
    await player.tapButton('Online Menu');
    await player.untilScene('onlineMenu');
    await player.tapButton('Main Menu');
    await player.untilScene('menu');
    await player.tapButton('2 Min Challenges');
    await player.untilScene('DailyChallenges');
    await dailyRow(player);
    assert.deepEqual(player.errors, []);
  } finally {
    await player.close();
    await server.remove();
  }
});

// The page's files copied, so that one can be changed and its worker written
// again as the build writes it.
function copyOfThePage() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-web-page-'));
  for (const f of fs.readdirSync(config.webRoot))
    if (/^(index\.|words\.|sw\.js|manifest\.webmanifest|favicon\.ico)/.test(f) || f === 'app')
      fs.cpSync(path.join(config.webRoot, f), path.join(dir, f), { recursive: true, preserveTimestamps: true });
  return dir;
}
function writeServiceWorker(root) {
  execFileSync('cmake', [`-DROOT=${root}`, '-P', path.join(config.resources, '..', 'platform', 'web', 'serviceworker.cmake')]);
  return /const BUILD = '(\w+)'/.exec(fs.readFileSync(path.join(root, 'sw.js'), 'utf8'))[1];
}

test('a rebuilt page is what the next start runs', { timeout: 120000 }, async () => {
  const root = copyOfThePage();
  const server = await new Server(root).start();
  const player = await Page.open(browser, 'phone', server.url);
  const marker = () => player.page.evaluate(() => document.querySelector('meta[name=qm-test-build]') !== null);
  try {
    const first = await kept(player);
    assert.equal(first, `quipmoor-${writeServiceWorker(root)}`, 'the build names its cache');
    const page = path.join(root, 'index.html');
    fs.writeFileSync(page, fs.readFileSync(page, 'utf8').replace('<head>', '<head><meta name="qm-test-build">'));
    const next = `quipmoor-${writeServiceWorker(root)}`;
    assert.notEqual(next, first);
    // The start that finds the new build still runs the kept one, at once...
    await player.reload();
    assert.equal(await marker(), false);
    // ...while the browser installs the new one, which drops the old.
    await player.page.evaluate(async (name) => {
      while ((await caches.keys()).join() !== name) await new Promise((r) => setTimeout(r, 100));
    }, next);
    await player.reload();
    assert.equal(await marker(), true);
    await player.untilAlert('Welcome to Quipmoor');
  } finally {
    await player.close();
    await server.remove();
    fs.rmSync(root, { recursive: true, force: true });
  }
});

// Stand-ins for the browser's wake lock, vibration and share sheet, which
// headless Chromium lacks or refuses: each records what it was asked.
function phoneStandIns() {
  window.qmAsked = [];
  const ask = (...what) => window.qmAsked.push(what.join(' '));
  Object.defineProperty(navigator, 'wakeLock', { configurable: true, value: { request: async (type) => {
    ask('lock', type);
    const sentinel = new EventTarget();
    sentinel.release = async () => { ask('release'); sentinel.dispatchEvent(new Event('release')); };
    return sentinel;
  } } });
  navigator.vibrate = (ms) => { ask('vibrate', ms); return true; };
  navigator.share = async (data) => { ask('share', data.text); };
}

test('a game keeps the screen on and buzzes at a refused submit; the daily\'s Share opens the share sheet',
  { timeout: 180000 }, async () => {
  const server = await new Server().start();
  const player = await Page.open(browser, 'phone', server.url, phoneStandIns);
  const asked = () => player.page.evaluate(() => window.qmAsked.splice(0));
  try {
    await signUp(player, 'phone_buzz');
    await asked();
    await player.tapButton('Standard Game');
    await player.untilScene('level1');
    await player.tapNamed('button1');  // nothing laid: refused
    await player.page.waitForFunction(() => window.qmAsked.length >= 2);
    assert.deepEqual(await asked(), ['lock screen', 'vibrate 120']);
    await player.tapNamed('button3');
    await player.answerAlert('Yes');
    await player.untilScene('menu');
    assert.deepEqual(await asked(), ['release']);

    await player.tapButton('2 Min Challenges');
    await player.untilScene('DailyChallenges');
    await player.tapBox(await dailyRow(player));
    await playWordAndQuit(player);
    await player.untilScene('scene6');
    await player.tapNamed('share');
    await player.page.waitForFunction(() => window.qmAsked.some((a) => a.startsWith('share')));
    const shared = (await asked()).filter((a) => a.startsWith('share'));
    assert.match(shared[0], /^share Quipmoor Daily #\d+: \d+ points/);
    assert.deepEqual(player.errors, []);
  } finally {
    await player.close();
    await server.remove();
  }
});
