// The other player is told at once while the game is open: two browser
// players at a phone's shape and a player of the window build, against the
// real server. A challenge and its refusal show as a banner on the page of
// the player told, and on no other; a tap on it opens the named screen. The
// window build learns of it at its next status request.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { Page, HeadlessClient, shareBrowserAndServer, signUp, sleep, gameRequest } = require('./support.js');

const shared = shareBrowserAndServer();

// When the page first shows a banner reading `text` (the page's clock, read
// at the frame that shows it); null when none comes within `ms`.
async function bannerShown(player, text, ms = 5000) {
  try {
    const at = await player.page.waitForFunction((t) => {
      const tree = Module.qmLook('tree');
      return tree.objects.some((o) => o.kind === 'text' && o.text === t) && Date.now();
    }, text, { polling: 'raf', timeout: ms });
    return at.jsonValue();
  } catch (e) {
    // A page closed by a test that failed meanwhile: that failure tells.
    if (e.name === 'TimeoutError' || /closed/.test(e.message)) return null;
    throw e;
  }
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

test('a challenge and its refusal show at once on the page of the player told, and on no other', { timeout: 300000 }, async () => {
  const amy = await Page.open(shared.browser, 'phone', shared.server.url);
  const bea = await Page.open(shared.browser, 'phone', shared.server.url);
  const carl = new HeadlessClient(shared.server, 'carl');
  try {
    await signUp(amy, 'web_amy');
    await signUp(bea, 'web_bea');
    await carl.signUp('win_carl');
    assert.equal(await carl.scene(), 'menu');
    // Amy's challenges go out as the window build sends them, from a
    // program that signed in as her, and bea refuses them the same way, so
    // that amy never has more than the open challenges a player may have.
    assert.equal((await gameRequest(shared.server, '002 web_amy pw-web_amy 1.682')).slice(0, 3), '002');
    assert.equal((await gameRequest(shared.server, '002 web_bea pw-web_bea 1.682')).slice(0, 3), '002');

    const challenged = 'web_amy has challenged you to a game ';
    const timings = [];
    for (let i = 0; i < 20; ++i) {
      const sent = Date.now();
      const seen = bannerShown(bea, challenged);
      const offer = await gameRequest(shared.server, `018 web_amy web_bea ${i % 2 ? 181 : 121}`);
      assert.equal(offer.slice(0, 3), '024', offer);
      const at = await seen;
      assert.ok(at, `banner ${i} shown`);
      timings.push(at - sent);
      if (i === 0) {
        await bea.until((t) => t.objects.some((o) => o.text === challenged && o.alpha > 0.99), 'the banner faded in');
        await bea.shot('notice-banner-phone');
        assert.equal(await bea.scene(), 'menu');
      }
      // A tap puts it away and opens the pending challenges.
      const tree = await bea.look();
      await bea.tapBox(tree.objects.find((o) => o.kind === 'text' && o.text === challenged));
      await bea.until((t) => t.scene === 'reviewChallenges' && !t.objects.some((o) => o.text === challenged),
        'the pending challenges opened');
      assert.equal(await gameRequest(shared.server, `080 ${JSON.parse(offer.slice(3)).gameName}`), '080');
    }
    console.log(`banner after the challenge: median ${median(timings)} ms, most ${Math.max(...timings)} ms ` +
      `of ${timings.length}: ${timings.join(' ')}`);
    assert.ok(median(timings) < 1000, `median ${median(timings)} ms`);
    // Neither the challenger's own page nor the window player was told.
    assert.equal(await bannerShown(amy, challenged, 300), null);
    const carlsTree = await carl.tree();
    assert.ok(!carlsTree.objects.some((o) => o.text === challenged));

    // Bea's rows say the game's length; she refuses the three-minute one.
    // A second apart: the list's rows are keyed by when they were made.
    for (const seconds of [121, 181]) {
      assert.equal((await gameRequest(shared.server, `018 web_amy web_bea ${seconds}`)).slice(0, 3), '024');
      await sleep(1100);
    }
    const banner = await bea.until((t) => t.objects.some((o) => o.text === challenged), 'the banner');
    await bea.tapBox(banner.objects.find((o) => o.text === challenged));
    const rows = await bea.until((t) => t.objects.filter((o) => /^web_amy --- .* --- [23] Min$/.test(o.label || '') &&
      o.alpha > 0.99).length === 2 && !t.objects.some((o) => o.text === challenged), 'the rows with their length');
    await bea.shot('pending-challenges-phone');
    const row = rows.objects.find((o) => /^web_amy --- .* --- 3 Min$/.test(o.label || ''));
    await bea.tapBox(row);
    await bea.untilAlert('THREE Minute Friend Challenge');
    const refused = 'web_bea refused your Friend Challenge ';
    // The banners of the refusals above have gone from amy's page.
    await amy.until((t) => !t.objects.some((o) => o.text === refused), 'the earlier banners gone');
    const told = bannerShown(amy, refused);
    const tapped = Date.now();
    await bea.answerAlert('Refuse Challenge');
    const at = await told;
    assert.ok(at, 'the refusal shown to amy');
    console.log(`banner after the refusal: ${at - tapped} ms`);
    assert.ok(at - tapped < 1000 + 500, `${at - tapped} ms from the tap`);  // the tap's own frame and alert close included

    // A challenge to the window player shows on neither page; the window
    // build sees it at its next status request.
    assert.equal((await gameRequest(shared.server, '018 web_amy win_carl 121')).slice(0, 3), '024');
    assert.equal(await bannerShown(bea, challenged, 1000), null);
    await carl.cmd('tap Online Menu');
    await carl.cmd('wait 700');
    const pending = (await carl.tree()).objects.find((o) => o.kind === 'button' && o.label === 'Pending Challenges');
    assert.equal(pending.file, 'loserButton2.png');
    assert.deepEqual(amy.errors, []);
    assert.deepEqual(bea.errors, []);
  } finally {
    await carl.close();
    await bea.close();
    await amy.close();
  }
});

// A page keeps its game socket: closed under it, it opens again and signs
// in, so that notices reach it with no request of the player's.
test('a page whose socket closed hears the next notice all the same', { timeout: 120000 }, async () => {
  const dan = await Page.open(shared.browser, 'phone', shared.server.url);
  try {
    await signUp(dan, 'web_dan');
    await dan.page.evaluate(() => Module.qmSockets.game.ws.close());
    await dan.page.waitForFunction(() => Module.qmSockets.game && Module.qmSockets.game.ws.readyState === 1 &&
      !Module.qmSockets.game.signIn, null, { timeout: 10000 });
    assert.equal((await gameRequest(shared.server, '002 web_amy pw-web_amy 1.682')).slice(0, 3), '002');
    const seen = bannerShown(dan, 'web_amy has challenged you to a game ');
    assert.equal((await gameRequest(shared.server, '018 web_amy web_dan 121')).slice(0, 3), '024');
    assert.ok(await seen, 'the banner shown');
    assert.deepEqual(dan.errors, []);
  } finally {
    await dan.close();
  }
});
