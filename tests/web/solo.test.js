// A whole solo two-minute game in the browser at a phone's shape: a real
// word laid by touch drags, a submit that scores, the clock run out, the
// results, and the high score still listed after the page is reloaded.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { Page, shareBrowserAndServer, signUp, globalParams, playWord, sleep } = require('./support.js');

const shared = shareBrowserAndServer();

test('a solo game laid by touch drags scores, and its high score is kept after a reload',
  { timeout: 300000 }, async () => {
  const player = await Page.open(shared.browser, 'phone', shared.server.url);
  await signUp(player, 'solo_phone');
  await player.tapButton('Standard Game');
  const word = await playWord(player);
  // The game runs its two minutes and the ten seconds the submit added.
  await player.untilScene('scene2', 150000);
  const score = (await globalParams(player)).wordScoreTotal;
  assert.ok(score > 0, `the word ${word} scored ${score}`);
  assert.deepEqual((await globalParams(player)).wordsUsed, [word]);
  await player.untilText((t) => t.includes(word), 'the word listed');
  await sleep(500);  // the fade-in
  await player.shot('results-phone');
  // Everything written is in IndexedDB before the page goes.
  await player.page.waitForFunction(() => !Module.qmSavePending());
  await player.reload();
  await player.untilScene('menu', 20000);  // signed in by the stored login
  assert.equal((await globalParams(player)).userId, 'solo_phone');
  await player.tapButton('Display High Scores');
  await player.untilScene('highScores');
  await player.untilText((t) => t.includes(String(score)), `the score ${score} listed`);
  await player.shot('highscores-phone');
  await player.close();
});
