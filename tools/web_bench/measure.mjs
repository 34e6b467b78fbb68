// Measures the web page in headless Chromium and prints the figures as JSON:
//   - the cost of a frame at 160 x 45 cells in WebAssembly (draw, and draw + show on the
//     canvas), beside the native draw (termdemo-web-frame-cost);
//   - the frames per second the page keeps over 10 s at 100 x 30 cells;
//   - the seconds the page takes to render the track;
//   - a web terminal emulator fed the terminal's bytes of the plasma's frames, beside the
//     page's canvas drawing the same frames, both waiting for each frame's paint.
//
// node measure.mjs SITE_DIR FRAME_COST_PROGRAM EXPORT_PROGRAM
import { execFileSync } from 'node:child_process';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Browser } from '../../web/devtools/browser.mjs';
import { serve } from '../../web/devtools/server.mjs';

const [site, frameCost, exporter] = process.argv.slice(2);
const HERE = dirname(fileURLToPath(import.meta.url));
const pause = (seconds) => new Promise((resolve) => setTimeout(resolve, seconds * 1000));

// The page's frame cost over the same demo times as the native program's.
const WASM_FRAME_COST = `(async () => {
  const m = await createTermdemo();
  const { Picture } = await import('./picture.js');
  const canvas = document.createElement('canvas');
  document.body.append(canvas);
  const picture = new Picture(canvas, m);
  picture.fit(160, 45, 1);
  const times = [];
  for (let i = 0; Math.fround(i * Math.fround(0.05)) < 92.57143; ++i) times.push(i * Math.fround(0.05));
  const run = (show) => {
    const player = m._termdemo_player_new(160, 45);
    const started = performance.now();
    for (const t of times) {
      m._termdemo_player_draw(player, t, 160, 45);
      if (show) picture.show(player);
    }
    const ms = (performance.now() - started) / times.length;
    m._termdemo_player_free(player);
    return ms;
  };
  return { frames: times.length, draw_and_picture_ms: run(false), draw_and_show_ms: run(true) };
})()`;

// The page's canvas over the plasma's frames, each drawn, shown and painted.
const CANVAS_FPS = (times) => `(async () => {
  const m = await createTermdemo();
  const { Picture } = await import('./picture.js');
  const canvas = document.querySelector('canvas');
  const picture = new Picture(canvas, m);
  picture.fit(160, 45, 1);
  const player = m._termdemo_player_new(160, 45);
  const painted = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
  const started = performance.now();
  for (const t of ${JSON.stringify(times)}) {
    m._termdemo_player_draw(player, t, 160, 45);
    picture.show(player);
    await painted();
  }
  return { frames: ${times.length}, fps: ${times.length} / ((performance.now() - started) / 1000) };
})()`;

async function pageFigures(browser, url) {
  const figures = {};
  let page = await browser.open(`${url}?t=0&size=160x45`);
  await page.waitFor('document.body.dataset.ready === "true"');
  figures.wasm_frame_160x45 = await page.evaluate(WASM_FRAME_COST);

  page = await browser.open(url, { window: { width: 800, height: 480 } });
  await page.waitFor('document.body.dataset.ready === "true"');
  await page.waitFor('termdemo.status().trackRenderSeconds !== null', 60);
  figures.track_render_seconds = (await page.evaluate('termdemo.status()')).trackRenderSeconds;
  await page.press('x');
  await page.waitFor('termdemo.status().state === "playing" && termdemo.status().frames > 30');
  const before = await page.evaluate('[termdemo.status().frames, performance.now()]');
  await pause(10);
  const after = await page.evaluate('[termdemo.status(), performance.now()]');
  figures.page_100x30 = {
    cols: after[0].cols,
    rows: after[0].rows,
    seconds: (after[1] - before[1]) / 1000,
    mean_fps: (after[0].frames - before[0]) / ((after[1] - before[1]) / 1000),
    clock: after[0].clock,
  };
  return figures;
}

async function terminalFigures(browser, siteUrl, benchUrl) {
  // The plasma: every cell changes colour every frame, in thousands of distinct colours.
  const times = [...Array(120).keys()].map((i) => 14.5 + i / 60);
  const frames = times.map((t) =>
    execFileSync(exporter, ['frames', '--size', '160x45', '--format', 'ansi', String(t)]).toString('base64'));
  const terminal = await browser.open(`${benchUrl}terminal.html`, { window: { width: 1400, height: 900 } });
  await terminal.waitFor('document.body.dataset.ready === "true"');
  const web_terminal = await terminal.evaluate(`measure(${JSON.stringify(frames)}, 160, 45)`);
  web_terminal.bytes_per_frame = Math.round(frames.reduce((n, f) => n + f.length * 0.75, 0) / frames.length);
  const canvasPage = await browser.open(`${siteUrl}?t=0&size=160x45`, { window: { width: 1400, height: 900 } });
  await canvasPage.waitFor('document.body.dataset.ready === "true"');
  return { web_terminal_160x45: web_terminal, canvas_160x45: await canvasPage.evaluate(CANVAS_FPS(times)) };
}

const native = JSON.parse(execFileSync(frameCost).toString());
const siteServer = await serve(site);
const benchServer = await serve(HERE);
const browser = await Browser.launch();
try {
  const figures = { native_frame_160x45: native, ...(await pageFigures(browser, siteServer.url)) };
  Object.assign(figures, await terminalFigures(browser, siteServer.url, benchServer.url));
  figures.wasm_show_vs_native_draw =
    figures.wasm_frame_160x45.draw_and_show_ms / native.draw_ms;
  console.log(JSON.stringify(figures, null, 2));
} finally {
  await browser.close();
  await siteServer.close();
  await benchServer.close();
}
