// The browser game's figures on this machine, against the real server on
// loopback: page load to the first frame, a request's round trip over the
// page's WebSocket against the window build's TCP exchange, the intervals of
// the browser's frames while a tile is dragged, and the download, compressed.
// Run by bench/web_figures.sh; prints a Markdown table.
'use strict';
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const { config, shapes, Server, Page, launchBrowser, signUp, globalParams, sleep } = require('../tests/web/support.js');

// The status of the player the page signs up, after a sign-in of its own on
// each way there: the address's for TCP, the socket's for the WebSocket.
const kStatus = '027 figures 2001-01-01 12:00:00 2001-01-01 13:00:00';
const kSignIn = '002 figures pw-figures 1.682';
const kRounds = 200;

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const pct = (xs, p) => { const s = [...xs].sort((a, b) => a - b); return s[Math.min(s.length - 1, Math.floor(s.length * p))]; };

// The window build's exchange: a fresh connection, the request, the end of
// sending, the reply read until the server closes.
function tcpExchange(port, request) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    let reply = '';
    const c = net.connect(port, '127.0.0.1', () => c.end(request));
    c.on('data', (d) => { reply += d; });
    c.on('end', () => resolve({ ms: Number(process.hrtime.bigint() - start) / 1e6, reply }));
    c.on('error', reject);
  });
}

async function tcpRoundTrips(port) {
  await tcpExchange(port, kSignIn);
  const times = [];
  let code = '';
  for (let i = 0; i < kRounds; ++i) {
    const { ms, reply } = await tcpExchange(port, kStatus);
    times.push(ms);
    code = reply.slice(0, 3);
  }
  return { times, code };
}

// The same request over the page's own WebSocket, as the game's transport
// sends it: one message each way on a socket kept open.
function browserRoundTrips(page) {
  return page.page.evaluate(async ({ signIn, request, rounds }) => {
    const ws = new WebSocket(`ws://${location.host}/game`);
    ws.binaryType = 'arraybuffer';
    await new Promise((r) => { ws.onopen = r; });
    await new Promise((r) => { ws.onmessage = r; ws.send(new TextEncoder().encode(signIn)); });
    const bytes = new TextEncoder().encode(request);
    const times = [];
    let code = '';
    for (let i = 0; i < rounds; ++i) {
      const start = performance.now();
      const reply = await new Promise((r) => { ws.onmessage = (e) => r(e.data); ws.send(bytes); });
      times.push(performance.now() - start);
      code = new TextDecoder().decode(reply).slice(0, 3);
    }
    ws.close();
    return { times, code };
  }, { signIn: kSignIn, request: kStatus, rounds: kRounds });
}

// The main menu standing still: the share of wall time the page's main
// thread was busy (Chromium's own TaskDuration) over a few seconds, and how
// late a setTimeout(0) of the page runs meanwhile.
async function stillMenu(page, seconds = 4) {
  await page.untilScene('menu');
  await sleep(1000);
  const busy = async () => (await page.cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'TaskDuration').value;
  await page.cdp.send('Performance.enable');
  const [b0, t0] = [await busy(), Date.now()];
  await sleep(seconds * 1000);
  const [b1, t1] = [await busy(), Date.now()];
  // Each from a task of its own: nested timers would be clamped to 4 ms.
  const lateness = [];
  for (let i = 0; i < 30; ++i) {
    lateness.push(await page.page.evaluate(() => new Promise((r) => {
      const start = performance.now();
      setTimeout(() => r(performance.now() - start), 0);
    })));
    await sleep(20);
  }
  return { busy: (b1 - b0) * 1000 / (t1 - t0), lateness };
}

// A phone's link and processor: Chromium's fast 4G (9 Mb/s down, 40 ms
// round trip) with the processor four times slower than this machine's.
const kFast4G = { offline: false, latency: 40, downloadThroughput: 9e6 / 8, uploadThroughput: 1.5e6 / 8 };
async function asAPhone(page) {
  await page.cdp.send('Network.enable');
  await page.cdp.send('Network.emulateNetworkConditions', kFast4G);
  await page.cdp.send('Emulation.setCPUThrottlingRate', { rate: 4 });
}
const firstFrame = (page) => page.page.evaluate(() => Module.qmFirstFrameMs);

// Cold starts on the phone's link (a fresh context: nothing cached), and for
// each the start after it, which the service worker answers from its cache.
async function phoneStarts(browser, url, runs) {
  const cold = [], repeat = [];
  for (let i = 0; i < runs; ++i) {
    const context = await browser.newContext({ ...shapes.phone, hasTouch: true, isMobile: true });
    const page = new Page(context, await context.newPage(), 'phone');
    page.cdp = await context.newCDPSession(page.page);
    await asAPhone(page);
    await page.load(url);
    cold.push(await firstFrame(page));
    await page.page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      while (!navigator.serviceWorker.controller) await new Promise((r) => setTimeout(r, 50));
    });
    await page.reload();
    repeat.push(await firstFrame(page));
    await page.close();
  }
  return { cold, repeat };
}

// Lighthouse's mobile run (its own slow 4G and slowed processor, simulated)
// on the page, nothing cached: the performance score and the blocking time.
function lighthouse(url) {
  const out = path.join(config.shots, 'lighthouse.json');
  const args = [url, '--only-categories=performance', '--output=json', `--output-path=${out}`, '--quiet',
    `--chrome-flags=--headless=new --enable-unsafe-swiftshader --use-angle=swiftshader${process.getuid() === 0 ? ' --no-sandbox' : ''}`];
  execFileSync(path.join(__dirname, 'node_modules', '.bin', 'lighthouse'), args,
    { env: { ...process.env, CHROME_PATH: '/usr/bin/chromium' }, stdio: 'ignore' });
  const report = JSON.parse(fs.readFileSync(out, 'utf8'));
  return { score: Math.round(report.categories.performance.score * 100), blocking: report.audits['total-blocking-time'].displayValue };
}

async function firstFrames(browser, url, runs) {
  const times = [];
  for (let i = 0; i < runs; ++i) {
    const page = await Page.open(browser, 'phone', url);  // a fresh context: nothing cached
    times.push(await page.page.evaluate(() => Module.qmFirstFrameMs));
    await page.close();
  }
  return times;
}

// Frame intervals seen by requestAnimationFrame while a finger drags a tile
// slowly round the board.
async function dragFrames(page) {
  await page.tapButton('Standard Game');
  await page.untilScene('level1');
  const tree = await page.until((t) => t.objects.filter((o) => (o.file || '').startsWith('letter')).length >= 5, 'tiles');
  await sleep(500);
  const tile = tree.objects.filter((o) => (o.file || '').startsWith('letter')).sort((a, b) => b.y - a.y)[0];
  await page.page.evaluate(() => {
    window.qmFrames = [];
    const tick = (t) => { window.qmFrames.push(t); if (window.qmFrames.length < 100000) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);
  });
  const x = tile.x + tile.width / 2, y = tile.y + tile.height / 2;
  await page.drag(x, y, x * 0.3 + 50, y * 0.3, 120);
  const stamps = await page.page.evaluate(() => window.qmFrames.splice(0));
  const intervals = stamps.slice(1).map((t, i) => t - stamps[i]);
  return intervals;
}

(async () => {
  const loadBefore = os.loadavg();
  const server = await new Server().start();
  const browser = await launchBrowser();
  try {
    const load = await firstFrames(browser, server.url, 5);
    const phone = await phoneStarts(browser, server.url, 5);
    const score = lighthouse(server.url);
    const page = await Page.open(browser, 'phone', server.url);
    await signUp(page, 'figures');
    const still = await stillMenu(page);
    const tcp = await tcpRoundTrips(server.gamePort);
    const ws = await browserRoundTrips(page);
    const frames = await dragFrames(page);
    await page.close();
    const tablet = await Page.open(browser, 'tablet', server.url);
    await signUp(tablet, 'figures_tablet');
    const tabletFrames = await dragFrames(tablet);
    await tablet.close();
    const files = ['index.html', 'index.js', 'index.wasm', 'index.data'];
    // The bytes of a file as sent to a browser that takes the encodings
    // given, smallest first (the server's order).
    const sentAs = (f, copies) => {
      const copy = copies.map((c) => path.join(config.webRoot, `${f}.${c}`)).find((c) => fs.existsSync(c));
      return fs.statSync(copy || path.join(config.webRoot, f)).size;
    };
    const sent = (f) => sentAs(f, ['br', 'gz']);
    const sizes = files.map(sent);
    const gzipSizes = files.map((f) => sentAs(f, ['gz']));
    const wordFiles = ['words.js', 'words.data'];
    const appFiles = /FILES = \[(.*)\]/.exec(fs.readFileSync(path.join(config.webRoot, 'sw.js'), 'utf8'))[1]
      .split(',').map((f) => f.trim().slice(1, -1)).filter((f) => !files.includes(f) && !wordFiles.includes(f));
    const appBytes = appFiles.reduce((n, f) => n + sent(f), 0);
    const plain = files.map((f) => fs.statSync(path.join(config.webRoot, f)).size);
    const mb = (n) => (n / 1e6).toFixed(2);
    const ms = (n) => n.toFixed(2);
    const frameMs = 1000 / 60;
    const dropped = (fs) => fs.filter((f) => f > 1.5 * frameMs).length;
    const dragLine = (shape, fs) => `| frame intervals during a tile drag, ${shape} (${fs.length} frames), median / max | no dropped frames | ` +
      `${ms(median(fs))} / ${ms(Math.max(...fs))} ms, ${dropped(fs)} over ${ms(1.5 * frameMs)} ms |`;
    const loads = (l) => l.map((x) => x.toFixed(1)).join(' ');
    console.log(`load average: ${loads(loadBefore)} at the start, ${loads(os.loadavg())} at the end`);
    console.log(`replies: window build "${tcp.code}", browser "${ws.code}"`);
    console.log('| Figure | Goal | Measured |');
    console.log('|---|---|---|');
    console.log(`| page load to the first frame (phone, nothing cached), median of 5 | ≤ 2 s | ${ms(median(load))} ms (max ${ms(Math.max(...load))}) |`);
    console.log(`| first frame, fast 4G (9 Mb/s, 40 ms) and the processor 4× slower, nothing cached, median of 5 | ≤ 2.5 s | ${ms(median(phone.cold))} ms (max ${ms(Math.max(...phone.cold))}) |`);
    console.log(`| first frame, the same, started again from the service worker's cache, median of 5 | ≤ 1.0 s | ${ms(median(phone.repeat))} ms (max ${ms(Math.max(...phone.repeat))}) |`);
    console.log(`| Lighthouse, mobile, performance (total blocking time) | ≥ 90 | ${score.score} (${score.blocking}) |`);
    console.log(`| "027" round trip, window build's TCP exchange, median / p99 of ${kRounds} | | ${ms(median(tcp.times))} / ${ms(pct(tcp.times, 0.99))} ms |`);
    console.log(`| "027" round trip, browser over its WebSocket, median / p99 of ${kRounds} | ≤ 2× the window build's | ${ms(median(ws.times))} / ${ms(pct(ws.times, 0.99))} ms (${(median(ws.times) / median(tcp.times)).toFixed(2)}×) |`);
    console.log(`| the main menu standing still, phone: main thread busy (TaskDuration) / setTimeout(0) median, p99 | ≤ 5 % | ` +
      `${(100 * still.busy).toFixed(1)} % / ${ms(median(still.lateness))}, ${ms(pct(still.lateness, 0.99))} ms |`);
    console.log(dragLine('phone', frames));
    console.log(dragLine('tablet', tabletFrames));
    const total = (xs) => mb(xs.reduce((a, b) => a + b));
    console.log(`| download before the first frame, brotli (html, js, wasm, data) | ≤ 2.0 MB | ${total(sizes)} MB (${sizes.map(mb).join(' + ')}; ` +
      `gzip ${total(gzipSizes)}, plain ${total(plain)} MB) |`);
    console.log(`| the word files (words.js, words.data), fetched after the first frame, brotli | | ${total(wordFiles.map(sent))} MB (gzip ${total(wordFiles.map((f) => sentAs(f, ['gz'])))}) |`);
    console.log(`| the app's own files (manifest, worker, icons), fetched once the game shows | | ${mb(appBytes + sent('sw.js'))} MB |`);
  } finally {
    await browser.close();
    await server.remove();
  }
})();
