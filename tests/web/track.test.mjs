// The track the page renders in its worker is the native track, bit for bit.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import test from 'node:test';
import { nativeTrackSamples, withPage } from './fixture.mjs';

test('the page renders the same track as termdemo-export track', () =>
  withPage('', async (page) => {
    const rendered = await page.evaluate(`termdemo.track().then(async (samples) => {
      const digest = await crypto.subtle.digest('SHA-256', samples);
      return {
        length: samples.length,
        sha256: [...new Uint8Array(digest)].map((b) => b.toString(16).padStart(2, '0')).join(''),
      };
    })`);
    const native = nativeTrackSamples();
    assert.equal(rendered.length, native.length / 4);
    assert.equal(rendered.sha256, createHash('sha256').update(native).digest('hex'));
    assert.deepEqual(page.errors, []);
  }));
