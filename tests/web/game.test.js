// The browser game in headless Chromium with touch, at a phone's shape (390
// by 844 at pixel ratio 3) and a tablet's (768 by 1024), against the real
// server through its web port: signing up through the on-screen fields, a
// friend challenge against a player of the window build, a player who stays
// signed in when the server closes the page's connections, and the failure
// line of a server that has gone. (The solo game, which takes its two
// minutes, runs beside these in solo.test.js.)
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { Server, Page, HeadlessClient, shareBrowserAndServer, signUp, globalParams, playWordAndQuit, sleep } = require('./support.js');

const shared = shareBrowserAndServer();

for (const shape of ['phone', 'tablet']) {
  test(`first start at the ${shape}'s shape: welcome, sign-in through the fields, main menu, Back stays`, { timeout: 120000 }, async () => {
    const player = await Page.open(shared.browser, shape, shared.server.url);
    await signUp(player, `first_${shape}`, shape);
    await player.shot(`menu-${shape}`);
    assert.equal((await globalParams(player)).userId, `first_${shape}`);
    assert.equal((await globalParams(player)).loggedIn, true);
    // The browser's Back is the game's back key: the menu asks, the page stays.
    const address = player.page.url();
    await player.page.goBack();
    await player.untilAlert('Do you really want to quit the game?');
    await player.answerAlert('No');
    assert.equal(await player.scene(), 'menu');
    assert.equal(player.page.url(), address);
    assert.deepEqual(player.errors, []);
    await player.close();
  });
}

test('a friend challenge between a browser player and a window-build player ends the same for both',
  { timeout: 120000 }, async () => {
  const amy = await Page.open(shared.browser, 'phone', shared.server.url);
  const ben = new HeadlessClient(shared.server, 'ben');
  try {
    await signUp(amy, 'web_amy');
    await ben.signUp('win_ben');
    assert.equal(await ben.scene(), 'menu');

    await amy.tapButton('Online Menu');
    await amy.untilScene('onlineMenu');
    await amy.tapButton('Challenge a Friend');
    await amy.until((t) => t.objects.some((o) => o.placeholder === 'Friend User Id'), 'the friend field');
    await amy.typeInto('Friend User Id', 'win_ben');
    await amy.tapButton('Add New Friend');
    await amy.untilScene('challengeFriend');
    await amy.tapButton('win_ben');
    await amy.untilAlert('Challenge  win_ben');
    await amy.answerAlert('Start 3 Min Game');
    await playWordAndQuit(amy);
    await amy.untilScene('scene6');
    await amy.untilText((t) => t === 'Challenge sent to:win_ben', 'the challenge sent');
    const amyScore = (await globalParams(amy)).wordScoreTotal;
    assert.ok(amyScore > 0);

    await ben.cmd('tap Online Menu');
    await ben.cmd('wait 700');
    await ben.cmd('tap Pending Challenges');
    await ben.cmd('wait 600');
    const row = (await ben.tree()).objects.find((o) => o.kind === 'button' && (o.label || '').startsWith('web_amy --- '));
    assert.ok(row, 'the challenge is pending for the window player');
    await ben.cmd(`tap ${row.x + row.width / 2} ${row.y + row.height / 2}`);
    assert.equal((await ben.tree()).alert.title, 'THREE Minute Friend Challenge');
    await ben.cmd('alert Accept Challenge');
    await ben.cmd('wait 600');
    assert.equal(await ben.scene(), 'level1');
    await ben.cmd('wait 1500');
    const quit = (await ben.tree()).objects.find((o) => o.name === 'button3');
    await ben.cmd(`tap ${quit.x + quit.width / 2} ${quit.y + quit.height / 2}`);
    await ben.cmd('alert Yes');
    await ben.cmd('wait 1000');
    assert.equal(await ben.scene(), 'scene6');
    const benTree = await ben.tree();
    const outcome = benTree.objects.find((o) => o.name === 'outcome');
    assert.equal(outcome.text, 'GOOD EFFORT');  // ben laid nothing

    // Amy's recent games show the same game decided: her win over ben.
    await amy.tapButton('Online Menu');
    await amy.untilScene('onlineMenu');
    await amy.tapButton('Recent Games');
    await amy.untilScene('recentGames');
    const games = await amy.until((t) => t.objects.some((o) => (o.label || '').startsWith('win_ben -- FC -- ')), 'the game listed');
    await amy.tapBox(games.objects.find((o) => (o.label || '').startsWith('win_ben -- FC -- ')));
    await amy.untilText((t) => t === 'THREE Minute Battle Royal', 'the game shown');
    await amy.shot('challenge-phone');
    const shown = (await amy.look()).objects.filter((o) => o.kind === 'text').map((o) => o.text);
    assert.ok(shown.some((t) => t.includes(String(amyScore))), `amy's ${amyScore} among ${shown}`);
    assert.deepEqual(amy.errors, []);
  } finally {
    await ben.close();
    await amy.close();
  }
});

// A WebSocket acts only for the players signed in on it: when the server
// closes the page's sockets (here by restarting), the next request that acts
// for the player still succeeds, and the player sees nothing of it.
test('after the server closed its connections the page still acts for its player', { timeout: 120000 }, async () => {
  const own = await new Server().start();
  const player = await Page.open(shared.browser, 'phone', own.url);
  try {
    await signUp(player, 'again_phone');
    await own.restart();
    const open = () => player.page.evaluate(() => { const c = Module.qmSockets.game; return c && c.ws.readyState < 2; });
    for (let i = 0; i < 100 && await open(); ++i) await sleep(50);
    // The daily challenge's row comes only with the player's own list ("075").
    await player.tapButton('2 Min Challenges');
    await player.untilScene('DailyChallenges');
    await player.untilText((t) => t === 'Daily Challenge', 'the daily challenge row');
    assert.deepEqual(player.errors, []);
  } finally {
    await player.close();
    await own.remove();
  }
});

test('with the server gone the screens show their failure line', { timeout: 120000 }, async () => {
  const own = await new Server().start();
  const player = await Page.open(shared.browser, 'tablet', own.url);
  try {
    await signUp(player, 'down_tablet');
    await own.stop();
    await player.tapButton('Online Menu');
    await player.untilScene('onlineMenu');
    await player.tapButton('Recent Games');
    await player.untilText((t) => t === 'Not Connected to Server', 'the failure line', 10000);
    await player.shot('server-down-tablet');
  } finally {
    await player.close();
    await own.remove();
  }
});
