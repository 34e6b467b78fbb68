// What every page test needs: the built site served locally, a headless browser, the native
// export program, and the frames and track it computes to compare the page with.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Browser } from '../../web/devtools/browser.mjs';
import { serve } from '../../web/devtools/server.mjs';

export const SITE = process.env.TERMDEMO_SITE;
export const EXPORT = process.env.TERMDEMO_EXPORT;

// Opens the site's page `path` in a fresh browser, runs `body(page)` and closes everything.
// `options` are those of Browser.open.
export async function withPage(path, body, options = {}) {
  if (!SITE || !existsSync(join(SITE, 'index.html'))) {
    throw new Error(`no site in ${SITE}: build it with \`make web\``);
  }
  const site = await serve(SITE);
  let browser;
  try {
    browser = await Browser.launch();
    const page = await browser.open(site.url + path, options);
    await page.waitFor('document.body.dataset.ready === "true"');
    return await body(page);
  } finally {
    await browser?.close();
    await site.close();
  }
}

// The bytes `termdemo-export frames --format cells` writes for `times` on a cols x rows grid.
export function nativeCells(times, cols, rows) {
  return execFileSync(EXPORT, ['frames', '--size', `${cols}x${rows}`, ...times.map(String)], {
    maxBuffer: 1 << 30,
  });
}

// The samples of the native track: the data of the WAV file `termdemo-export track` writes.
export function nativeTrackSamples() {
  const folder = mkdtempSync(join(tmpdir(), 'termdemo-track-'));
  try {
    const file = join(folder, 'track.wav');
    execFileSync(EXPORT, ['track', file]);
    return readFileSync(file).subarray(44);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// Bytes out of the page: a page expression giving a Uint8Array, carried as base64.
export async function pageBytes(page, expression) {
  const base64 = await page.evaluate(`(async () => {
    const bytes = await (${expression});
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  })()`);
  return Buffer.from(base64, 'base64');
}

// The canvas's pixels as RGBA, row by row.
export function canvasPixels(page) {
  return pageBytes(page, `(() => {
    const canvas = document.querySelector('canvas');
    const image = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    return new Uint8Array(image.data.buffer);
  })()`);
}
