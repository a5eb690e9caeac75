// Notices while the game is closed: the page, once the player allows
// notifications, subscribes to the server's Web Push with the key of its
// status reply and registers the subscription ("076"); its service worker
// shows a pushed notice as the system's notification, and a tap on that
// opens the screen it names. Headless Chromium has no push service of its
// own, so the subscription is a stand-in made here, and the push is
// delivered through the DevTools protocol (ServiceWorker.deliverPushMessage).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const { shapes, Page, shareBrowserAndServer, signUp, gameRequest } = require('./support.js');

const shared = shareBrowserAndServer();

const base64url = (bytes) => Buffer.from(bytes).toString('base64url');

// A browser's subscription as a push service would give it: its endpoint
// and the keys the server encrypts for.
function standInSubscription() {
  const ecdh = crypto.createECDH('prime256v1');
  ecdh.generateKeys();
  return { endpoint: 'https://push.example.org/send/pia-1', expirationTime: null,
    keys: { p256dh: base64url(ecdh.getPublicKey()), auth: base64url(crypto.randomBytes(16)) } };
}

// The page in a context whose notifications the player allowed, with the
// stand-in push service and the page's requests on its game socket kept.
async function allowedPage(subscription) {
  const context = await shared.browser.newContext({ ...shapes.phone, hasTouch: true, isMobile: true });
  await context.grantPermissions(['notifications'], { origin: shared.server.url });
  await context.addInitScript((sub) => {
    window.qmSent = [];
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (m) {
      if (m instanceof Uint8Array) window.qmSent.push(new TextDecoder().decode(m));
      return send.call(this, m);
    };
    if (!window.PushManager) return;
    PushManager.prototype.getSubscription = async function () { return null; };
    PushManager.prototype.subscribe = async function (options) {
      window.qmSubscribedWith = Array.from(new Uint8Array(options.applicationServerKey));
      return { options, toJSON: () => sub };
    };
  }, subscription);
  const player = new Page(context, await context.newPage(), 'phone');
  player.cdp = await context.newCDPSession(player.page);
  await player.load(shared.server.url);
  return player;
}

test('a player who allowed notifications is subscribed with the server\'s key and registered with "076"',
  { timeout: 120000 }, async () => {
  const subscription = standInSubscription();
  const pia = await allowedPage(subscription);
  try {
    await signUp(pia, 'web_pia');
    await pia.page.waitForFunction(() => window.qmSent.some((m) => m.startsWith('076 ')), null, { timeout: 10000 });
    const sent = await pia.page.evaluate(() => window.qmSent.filter((m) => m.startsWith('076 ')));
    assert.equal(sent.length, 1);
    const [code, uid, id] = sent[0].split(' ');
    assert.deepEqual([code, uid], ['076', 'web_pia']);
    assert.ok(id.startsWith('webpush:'), id);
    assert.deepEqual(JSON.parse(Buffer.from(id.slice(8), 'base64url').toString()), subscription);
    // The key it subscribed with is the one the server signs with.
    assert.equal((await gameRequest(shared.server, '002 web_pia pw-web_pia 1.682')).slice(0, 3), '002');
    const status = JSON.parse((await gameRequest(shared.server, '027 web_pia 2001-01-01 12:00:00 2001-01-01 13:00:00')).slice(5));
    assert.equal(base64url(await pia.page.evaluate(() => window.qmSubscribedWith)), status.pushKey);
    // The offer banner is for those not asked yet.
    assert.ok(!(await pia.look()).objects.some((o) => (o.text || '').startsWith('Tap here to be told')));
    assert.deepEqual(pia.errors, []);
  } finally {
    await pia.close();
  }
});

test('a pushed notice shows as the system\'s notification, and a tap on it opens the screen it names',
  { timeout: 120000 }, async () => {
  const ria = await allowedPage(standInSubscription());
  try {
    await signUp(ria, 'web_ria');
    const workers = [];
    ria.cdp.on('ServiceWorker.workerRegistrationUpdated', (e) => workers.push(...e.registrations));
    await ria.cdp.send('ServiceWorker.enable');
    await ria.page.evaluate(() => navigator.serviceWorker.ready);
    for (let i = 0; i < 50 && !workers.some((r) => !r.isDeleted); ++i) await new Promise((r) => setTimeout(r, 100));
    const registration = workers.find((r) => !r.isDeleted);
    assert.ok(registration, 'the page\'s service worker');
    const notice = { kind: 'challenge', text: 'web_amy has challenged you to a game ',
      data: { testType: 'challenge', testTest: 'test' }, screen: 'reviewChallenges' };
    await ria.cdp.send('ServiceWorker.deliverPushMessage',
      { origin: new URL(shared.server.url).origin, registrationId: registration.registrationId, data: JSON.stringify(notice) });
    const notifications = () => ria.page.evaluate(async () =>
      (await (await navigator.serviceWorker.ready).getNotifications()).map((n) => ({ title: n.title, icon: n.icon, data: n.data })));
    let shown = [];
    for (let i = 0; i < 100 && !shown.length; ++i) {
      shown = await notifications();
      if (!shown.length) await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(shown.length, 1, 'one notification shown');
    const [n] = shown;
    assert.equal(n.title, notice.text);
    assert.ok(n.icon.endsWith('/app/icon-192.png'), n.icon);
    assert.deepEqual(n.data, { screen: 'reviewChallenges' });

    // The tap, as the system hands it to the service worker.
    const [worker] = ria.context.serviceWorkers();
    await worker.evaluate(async () => {
      const [tapped] = await self.registration.getNotifications();
      self.dispatchEvent(new NotificationEvent('notificationclick', { notification: tapped }));
    });
    await ria.untilScene('reviewChallenges', 10000);

    // A page the tap opens starts at that screen, once it has signed in.
    const opened = await ria.context.newPage();
    await opened.goto(`${shared.server.url}#recentGames`);
    await opened.waitForFunction(() => window.Module && Module.qmFirstFrameMs, null, { timeout: 30000 });
    const again = new Page(ria.context, opened, 'phone');
    await again.untilScene('recentGames', 30000);
    assert.equal(opened.url(), shared.server.url);
    await opened.close();
  } finally {
    await ria.close();
  }
});

// The browser's question as the page asks it: whether the player's touch
// was still under way (browsers other than Chromium ask only then).
async function askingPage() {
  const context = await shared.browser.newContext({ ...shapes.phone, hasTouch: true, isMobile: true });
  await context.addInitScript(() => {
    window.qmAsked = [];
    Notification.requestPermission = async () => {
      window.qmAsked.push(navigator.userActivation.isActive);
      return 'denied';
    };
  });
  const player = new Page(context, await context.newPage(), 'phone');
  player.cdp = await context.newCDPSession(player.page);
  await player.load(shared.server.url);
  return player;
}

test('a player not asked yet is offered notifications once, in a banner the menu takes with it, asked within the tap',
  { timeout: 120000 }, async () => {
  const tia = await askingPage();
  const uma = await askingPage();
  try {
    await signUp(tia, 'web_tia');
    const offer = (t) => t.objects.some((o) => (o.text || '').startsWith('Tap here to be told'));
    await tia.until((t) => t.objects.some((o) => (o.text || '').startsWith('Tap here to be told') && o.alpha > 0.99),
      'the offer');
    await tia.shot('notifications-offer-phone');
    await tia.tapButton('Practice and Help');
    await tia.untilScene('helpMenu');
    assert.ok(!offer(await tia.look()));
    await tia.tapButton('Main Menu');
    await tia.untilScene('menu');
    await new Promise((r) => setTimeout(r, 500));
    assert.ok(!offer(await tia.look()), 'offered once only');
    assert.deepEqual(await tia.page.evaluate(() => window.qmAsked), []);
    assert.deepEqual(tia.errors, []);

    // A tap on the offer asks the browser inside the touch's own handling.
    await signUp(uma, 'web_uma');
    const shown = await uma.until((t) => t.objects.some((o) => (o.text || '').startsWith('Tap here to be told')),
      'the offer');
    await uma.tapBox(shown.objects.find((o) => (o.text || '').startsWith('Tap here to be told')));
    await uma.page.waitForFunction(() => window.qmAsked.length > 0, null, { timeout: 5000 });
    const asked = await uma.page.evaluate(() => window.qmAsked);
    assert.equal(asked[0], true, JSON.stringify(asked));
    await uma.until((t) => !offer(t), 'the offer put away');
    assert.deepEqual(uma.errors, []);
  } finally {
    await uma.close();
    await tia.close();
  }
});
