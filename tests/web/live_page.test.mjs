// The page as a visitor meets it: a start screen, the demo on a key, the keys 1-7 on the
// scenes' openings, q and Esc stopping with an offer to play again.
import assert from 'node:assert/strict';
import test from 'node:test';
import { withPage } from './fixture.mjs';

const status = (page) => page.evaluate('termdemo.status()');
const notice = (page) =>
  page.evaluate('document.getElementById("notice").hidden ? "" : document.getElementById("message").textContent');

// How many of the canvas's pixels are not black.
const litPixels = (page) => page.evaluate(`(() => {
  const canvas = document.querySelector('canvas');
  const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let lit = 0;
  for (let i = 0; i < data.length; i += 4) lit += data[i] + data[i + 1] + data[i + 2] > 0 ? 1 : 0;
  return lit;
})()`);

async function startWithKey(page, key) {
  assert.equal(await notice(page), 'click or press a key to start');
  await page.press(key);
  await page.waitFor('termdemo.status().state === "playing" && termdemo.status().frames > 10');
}

test('the page loads without errors, starts on a key and draws frames', () =>
  withPage('', async (page) => {
    assert.equal((await status(page)).state, 'start');
    await startWithKey(page, 'x');
    const first = await status(page);
    assert.ok(first.cols >= 84 && first.rows >= 20, JSON.stringify(first));
    assert.ok((await litPixels(page)) > 0, 'the canvas is black');
    await page.waitFor(`termdemo.status().t > ${first.t + 0.5}`);
    assert.deepEqual(page.errors, []);
  }));

// Pressed from the last scene back to the first, so that each lands before the one pressed
// before it; then a key that does nothing.
test('keys 1 to 7 land on the openings of their scenes; other keys do nothing', () =>
  withPage('', async (page) => {
    await startWithKey(page, ' ');
    const starts = await page.evaluate('termdemo.sceneStarts');
    for (const key of ['7', '6', '5', '4', '3', '2', '1']) {
      const scene = Number(key) - 1;
      const before = (await status(page)).frames;
      await page.press(key);
      await page.waitFor(`termdemo.status().scene === ${scene} &&
                          termdemo.status().frames > ${before + 2}`);
      const landed = await status(page);
      assert.ok(landed.t >= starts[scene] && landed.t < starts[scene] + 1.0,
                `key ${key}: t = ${landed.t}, the scene starts at ${starts[scene]}`);
    }
    // Back in the first scene, where no other key may take it.
    const before = await status(page);
    await page.press('z');
    await page.press('m');
    await page.waitFor(`termdemo.status().t > ${before.t + 0.5}`);
    const after = await status(page);
    assert.equal(after.state, 'playing');
    assert.equal(after.scene, 0, `at t = ${after.t}`);
    assert.deepEqual(page.errors, []);
  }));

for (const key of ['q', 'Escape']) {
  test(`${key} stops the demo and offers to play again, which a key does`, () =>
    withPage('', async (page) => {
      await startWithKey(page, 'a');
      await page.press(key);
      await page.waitFor('termdemo.status().state === "stopped"');
      const stopped = await status(page);
      await new Promise((resolve) => setTimeout(resolve, 300));
      assert.equal((await status(page)).frames, stopped.frames, 'frames drawn after the stop');
      assert.match(await notice(page), /play again/);
      await page.press('b');
      await page.waitFor('termdemo.status().state === "playing" && termdemo.status().frames > 5');
      assert.ok((await status(page)).t < 2.0, 'playing again starts at the beginning');
      assert.deepEqual(page.errors, []);
    }));
}

test('a tap starts the demo, the scene buttons jump to their scenes, mute mutes', () =>
  withPage('', async (page) => {
    const centre = await page.centreOf('#notice');
    await page.tap(centre.x, centre.y);
    await page.waitFor('termdemo.status().state === "playing" && termdemo.status().frames > 5');
    const starts = await page.evaluate('termdemo.sceneStarts');
    for (const scene of [4, 1]) {
      const button = await page.centreOf(`#scene-buttons button:nth-child(${scene + 1})`);
      await page.tap(button.x, button.y);
      await page.waitFor(`termdemo.status().scene === ${scene}`);
      const landed = await status(page);
      assert.ok(landed.t < starts[scene] + 1.0, `button ${scene + 1}: t = ${landed.t}`);
    }
    const mute = await page.centreOf('#mute');
    for (const muted of [true, false]) {
      await page.tap(mute.x, mute.y);
      await page.waitFor(`termdemo.status().muted === ${muted}`, 5);
    }
    assert.deepEqual(page.errors, []);
  }));

test('without Web Audio the page says so and runs on its own clock', () =>
  withPage('', async (page) => {
    assert.match(await page.evaluate('document.getElementById("remark").textContent'),
                 /no Web Audio: the demo runs without sound/);
    await startWithKey(page, 'x');
    const first = await status(page);
    await page.waitFor(`termdemo.status().t > ${first.t + 0.5}`);
    assert.equal((await status(page)).clock, 'page');
    assert.deepEqual(page.errors, []);
  }, { before: 'delete window.AudioContext; delete window.webkitAudioContext;' }));

// The grid follows the window, 8 x 16 CSS pixels a cell; a window too small for 84 x 20 such
// cells shows them scaled down so that they fit.
const WINDOWS = [
  { width: 1280, height: 800, cols: 160, rows: 50 },
  { width: 1001, height: 515, cols: 125, rows: 32 },
  { width: 672, height: 320, cols: 84, rows: 20 },
  { width: 400, height: 300, cols: 84, rows: 31 },
  { width: 1200, height: 160, cols: 300, rows: 20 },
];
for (const { width, height, cols, rows } of WINDOWS) {
  test(`a ${width}x${height} window shows ${cols}x${rows} cells`, () =>
    withPage('', async (page) => {
      await startWithKey(page, 'x');
      const grid = await status(page);
      assert.deepEqual([grid.cols, grid.rows], [cols, rows]);
      const shown = await page.evaluate(
        '(({ width, height }) => [width, height])(document.querySelector("canvas").getBoundingClientRect())');
      assert.ok(shown[0] <= width + 0.01 && shown[1] <= height + 0.01, `shown as ${shown}`);
      assert.ok(shown[0] > width - 8 || shown[1] > height - 16, `shown as ${shown}, not filling`);
    }, { window: { width, height } }));
}
