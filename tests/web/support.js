// What the browser tests share: the real server with its web port on free
// ports, headless Chromium at a phone's or a tablet's shape with touch, the
// game seen through its page (Module.qmLook) and touched as a player would,
// and a headless client of the window build as a second player.
'use strict';
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const test = require('node:test');
const { chromium } = require('playwright-core');

const config = {
  webRoot: process.env.QM_WEB_ROOT,
  server: process.env.QM_SERVER,
  game: process.env.QM_GAME,
  shots: process.env.QM_SHOTS || os.tmpdir(),
  resources: process.env.QM_RESOURCES,
};

const shapes = {
  phone: { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3 },
  tablet: { viewport: { width: 768, height: 1024 }, deviceScaleFactor: 2 },
};

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

function accepts(port) {
  return new Promise((resolve) => {
    const c = net.connect(port, '127.0.0.1');
    c.on('connect', () => { c.destroy(); resolve(true); });
    c.on('error', () => resolve(false));
  });
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The server program on fresh ports and a fresh data directory, serving the
// page from webRoot.
class Server {
  constructor(webRoot = config.webRoot) { this.webRoot = webRoot; }
  async start() {
    this.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'qm-web-server-'));
    [this.gamePort, this.wordPort, this.webPort] = [await freePort(), await freePort(), await freePort()];
    return this.run();
  }
  // Stops it and starts it again on the same ports and data.
  async restart() {
    await this.stop();
    return this.run();
  }
  async run() {
    this.process = spawn(config.server, ['--data', this.dir, '--host', '127.0.0.1',
      '--game-port', String(this.gamePort), '--word-port', String(this.wordPort),
      '--web-port', String(this.webPort), '--web-root', this.webRoot, '--log-level', 'warn'],
      { stdio: ['ignore', 'ignore', fs.openSync(path.join(this.dir, 'stderr.txt'), 'a')] });
    for (let i = 0; i < 100 && !(await accepts(this.webPort)); ++i) await sleep(50);
    if (!(await accepts(this.webPort))) throw new Error('the server did not start');
    this.url = `http://127.0.0.1:${this.webPort}/`;
    return this;
  }
  async stop() {
    if (!this.process || this.process.exitCode !== null) return;
    const ended = new Promise((r) => this.process.once('exit', r));
    this.process.kill('SIGTERM');
    await ended;
  }
  async remove() {
    await this.stop();
    fs.rmSync(this.dir, { recursive: true, force: true });
  }
}

function browserArgs() {
  const args = ['--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--autoplay-policy=no-user-gesture-required',
    // No graphics card here: WebGL on the software rasterizer without its
    // default frame pacing of half the display's rate.
    '--enable-unsafe-swiftshader', '--use-angle=swiftshader'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return args;
}

async function launchBrowser() {
  return chromium.launch({ executablePath: '/usr/bin/chromium', args: browserArgs() });
}

// The browser and the server that the tests of one file share: started
// before its first test and gone after its last, so the tests read them
// from the object returned (shared.browser, shared.server) as they run.
function shareBrowserAndServer() {
  const shared = {};
  test.before(async () => {
    shared.browser = await launchBrowser();
    shared.server = await new Server().start();
  });
  test.after(async () => {
    await shared.browser.close();
    await shared.server.remove();
  });
  return shared;
}

// One player's browser at one shape, with the game's page open.
class Page {
  constructor(context, page, shape) {
    this.context = context;
    this.page = page;
    this.dpr = shapes[shape].deviceScaleFactor;
    this.errors = [];
    page.on('pageerror', (e) => this.errors.push(e.message));
  }
  // initScript, when given, runs in the page before its own scripts.
  static async open(browser, shape, url, initScript) {
    const context = await browser.newContext({ ...shapes[shape], hasTouch: true, isMobile: true });
    if (initScript) await context.addInitScript(initScript);
    const p = new Page(context, await context.newPage(), shape);
    p.cdp = await context.newCDPSession(p.page);
    await p.load(url);
    return p;
  }
  async load(url) {
    await this.page.goto(url);
    await this.page.waitForFunction(() => window.Module && Module.qmFirstFrameMs, null, { timeout: 30000 });
  }
  async reload() {
    await this.page.reload();
    await this.page.waitForFunction(() => window.Module && Module.qmFirstFrameMs, null, { timeout: 30000 });
  }
  look(what = 'tree') { return this.page.evaluate((w) => Module.qmLook(w), what); }
  async scene() { return (await this.look('tree')).scene; }
  async globals() { return (await this.look('globals')).globals || (await this.look('globals')); }
  // Waits until the tree passes the test; the tree that did.
  async until(test, what, ms = 15000) {
    const end = Date.now() + ms;
    for (;;) {
      const tree = await this.look();
      if (test(tree)) return tree;
      if (Date.now() > end) throw new Error(`never ${what}; scene ${tree.scene}, alert ${JSON.stringify(tree.alert)}`);
      await sleep(100);
    }
  }
  untilScene(name, ms) { return this.until((t) => t.scene === name && !t.overlay, `scene ${name}`, ms); }
  untilAlert(title, ms) { return this.until((t) => t.alert && (!title || t.alert.title === title), `alert ${title}`, ms); }
  untilText(test, what, ms) {
    return this.until((t) => t.objects.some((o) => o.kind === 'text' && test(o.text)), what, ms);
  }
  // Content units to the page's own (CSS) pixels: the canvas has the
  // viewport's size at the device's pixel ratio, and the content fills it
  // unless a test says where it sits (`fit`: its scale and offsets, for a
  // screen turned from the shape the game laid out for).
  css(x, y) {
    const f = this.fit || { scale: 1 / this.dpr, x: 0, y: 0 };
    return [f.x + x * f.scale, f.y + y * f.scale];
  }
  async tapAt(x, y) { await this.page.touchscreen.tap(...this.css(x, y)); }
  async tapBox(o) { await this.tapAt(o.x + o.width / 2, o.y + o.height / 2); }
  async tapButton(label) {
    const tree = await this.until((t) => t.objects.some((o) => o.kind === 'button' && o.label === label && o.alpha > 0.9),
      `button ${label}`);
    await this.tapBox(tree.objects.find((o) => o.kind === 'button' && o.label === label));
  }
  async tapNamed(name) {
    const tree = await this.until((t) => t.objects.some((o) => o.name === name), `object ${name}`);
    await this.tapBox(tree.objects.find((o) => o.name === name));
  }
  async answerAlert(button) {
    const tree = await this.untilAlert();
    const i = tree.alert.buttons.indexOf(button);
    if (i < 0) throw new Error(`alert ${tree.alert.title} has no ${button}`);
    await this.tapBox(tree.alert.buttonBoxes[i]);
    await this.until((t) => !t.alert || t.alert.title !== tree.alert.title, `alert ${tree.alert.title} closed`);
  }
  // Touches the field, which raises the keyboard, and types on it.
  async typeInto(placeholder, text) {
    const tree = await this.look();
    const field = tree.objects.find((o) => o.kind === 'field' && o.placeholder === placeholder);
    if (!field) throw new Error(`no field ${placeholder}`);
    await this.tapBox(field);
    await this.page.waitForFunction(() => document.activeElement && document.activeElement.id === 'keyboard');
    await this.page.keyboard.type(text);
    await this.until((t) => t.objects.some((o) => o.placeholder === placeholder && o.text.length === text.length),
      `${placeholder} typed`);
  }
  // A finger's drag in steps, one frame apart.
  async drag(x1, y1, x2, y2, steps = 12) {
    const point = (x, y) => { const [cx, cy] = this.css(x, y); return [{ x: cx, y: cy, id: 1 }]; };
    await this.cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: point(x1, y1) });
    for (let i = 1; i <= steps; ++i) {
      await sleep(16);
      await this.cdp.send('Input.dispatchTouchEvent',
        { type: 'touchMove', touchPoints: point(x1 + (x2 - x1) * i / steps, y1 + (y2 - y1) * i / steps) });
    }
    await this.cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    await sleep(50);
  }
  async shot(name) {
    const file = path.join(config.shots, `${name}.png`);
    await this.page.screenshot({ path: file });
    return file;
  }
  async close() { await this.context.close(); }
}

// The five-letter start words by their sorted letters, as the game deals
// the first five letters of a game from one.
function startWords() {
  const words = new Map();
  for (const w of fs.readFileSync(path.join(config.resources, 'StartLetters.txt'), 'utf8').split(/\s+/))
    if (w.length === 5) words.set([...w].sort().join(''), w);
  return words;
}

// Lays the start word of the first five letters on the middle row of the
// board by touch drags, from the tree the screen shows.
async function layStartWord(player, letters) {
  const word = startWords().get([...letters.slice(0, 5)].sort().join(''));
  if (!word) throw new Error(`no start word of ${letters.slice(0, 5)}`);
  let tree = await player.look();
  const squares = tree.objects.filter((o) => o.kind === 'image' && (o.file || '').startsWith('square'));
  const rows = [...new Set(squares.map((s) => s.y))].sort((a, b) => a - b);
  const rowY = rows[Math.floor(rows.length / 2)];
  const row = squares.filter((s) => s.y === rowY).sort((a, b) => a.x - b.x);
  const rack = tree.objects.find((o) => (o.file || '').startsWith('rack'));
  const rackTop = rack ? rack.y : rowY;
  const onRack = (t, letter) => t.objects.filter((o) => o.kind === 'image' &&
    (o.file || '').startsWith(`letter${letter}`) && o.y >= rackTop);
  for (let i = 0; i < 5; ++i) {
    tree = await player.look();
    const tiles = onRack(tree, word[i]);
    if (!tiles.length) throw new Error(`no tile ${word[i]} on the rack`);
    const tile = tiles[0];
    const to = row[i + 1];
    await player.drag(tile.x + tile.width / 2, tile.y + tile.height / 2, to.x + to.width / 2, to.y + to.height / 2);
    // The tile has left the rack before the next is looked for.
    await player.until((t) => onRack(t, word[i]).length < tiles.length, `${word[i]} laid`);
  }
  return word;
}

// A second player: the window build's program, headless, driven by its
// script commands on the same server's game and word ports.
class HeadlessClient {
  constructor(server, name) {
    this.docs = fs.mkdtempSync(path.join(os.tmpdir(), `qm-web-${name}-`));
    this.process = spawn(config.game, ['--headless', '--screen', '720x1280', '--docs', this.docs,
      '--set', 'serverHost=127.0.0.1', '--set', `gamePort=${server.gamePort}`, '--set', `wordPort=${server.wordPort}`,
      '--device-system', 'android', '--script', '-'], { stdio: ['pipe', 'pipe', 'ignore'] });
    this.lines = readline.createInterface({ input: this.process.stdout });
    this.waiting = [];
    // Only JSON lines are answers: the rest are the program's console.
    this.lines.on('line', (l) => { if (l.startsWith('{') && this.waiting.length) this.waiting.shift()(JSON.parse(l)); });
  }
  cmd(line) {
    return new Promise((resolve) => { this.waiting.push(resolve); this.process.stdin.write(line + '\n'); });
  }
  async tree() { return this.cmd('tree'); }
  async scene() { return (await this.tree()).scene; }
  async globalParams() { return (await this.cmd('globals')).globalParams; }
  // A new player: the sign-in form creates the account, then the main menu.
  async signUp(userId) {
    await this.cmd('alert OK');
    await this.cmd(`type User Id ${userId}`);
    await this.cmd(`type Password pw-${userId}`);
    await this.cmd('tap Submit');
    await this.cmd('wait 600');
    await this.cmd('alert OK');
    await this.cmd('tap Main Menu');
    await this.cmd('wait 600');
  }
  async close() {
    const ended = new Promise((r) => this.process.once('exit', r));
    this.process.stdin.end('quit\n');
    await ended;
    fs.rmSync(this.docs, { recursive: true, force: true });
  }
}

// A new player: the welcome alert, the sign-in form by touch and keyboard,
// the help menu a new player lands on, then the main menu.
async function signUp(player, userId, shape) {
  await player.untilAlert('Welcome to Quipmoor');
  if (shape) await player.shot(`welcome-${shape}`);
  await player.answerAlert('OK');
  await player.typeInto('User Id', userId);
  await player.typeInto('Password', `pw-${userId}`);
  if (shape) await player.shot(`signin-${shape}`);
  await player.page.keyboard.press('Enter');
  await player.untilScene('helpMenu');
  const tree = await player.look();
  if (tree.alert) await player.answerAlert('OK');
  await player.tapButton('Main Menu');
  await player.untilScene('menu');
}

async function globalParams(player) { return (await player.look('globals')).globalParams; }

// Plays the game on show: the start word laid and submitted, then the game quit.
async function playWordAndQuit(player) {
  await playWord(player);
  await player.tapNamed('button3');
  await player.answerAlert('Yes');
}

// Deals, lays the start word by drags and submits it; the word.
async function playWord(player) {
  await player.untilScene('level1');
  await player.until((t) => t.objects.filter((o) => (o.file || '').startsWith('letter')).length >= 5, 'tiles dealt');
  const letters = (await globalParams(player)).theGame;
  const word = await layStartWord(player, letters);
  await player.tapNamed('button1');
  await sleep(800);
  return word;
}

// One request on the server's game port, as the window build sends it; the reply.
function gameRequest(server, request) {
  return new Promise((resolve, reject) => {
    const c = net.connect(server.gamePort, '127.0.0.1');
    let reply = '';
    c.on('connect', () => c.end(request));
    c.on('data', (d) => { reply += d; });
    c.on('end', () => resolve(reply));
    c.on('error', reject);
  });
}

module.exports = { gameRequest, config, shapes, browserArgs, Server, Page, HeadlessClient, launchBrowser, shareBrowserAndServer, layStartWord, sleep, signUp, globalParams,
  playWord, playWordAndQuit };

