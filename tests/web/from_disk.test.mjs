// Opened from disk, where browsers refuse to load the module, the page says what to do.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import test from 'node:test';
import { pathToFileURL } from 'node:url';
import { Browser } from '../../web/devtools/browser.mjs';
import { SITE } from './fixture.mjs';

test('the page opened as a file says it must be served', async () => {
  const browser = await Browser.launch();
  try {
    const page = await browser.open(pathToFileURL(join(SITE, 'index.html')).href);
    const message = await page.evaluate('document.getElementById("message").textContent');
    assert.match(message, /cannot run from a file/);
    assert.match(message, /python3 -m http\.server/);
  } finally {
    await browser.close();
  }
});
