// A moment by link: index.html?t=T&size=WxH holds the frame at demo time T. Its half-block
// cells are exact rectangles of the colours termdemo-export computes for T, and
// termdemo.cells() gives the very bytes of `termdemo-export frames --format cells`.
import assert from 'node:assert/strict';
import test from 'node:test';
import { canvasPixels, nativeCells, pageBytes, withPage } from './fixture.mjs';

const CELL_WIDTH = 8;
const CELL_HEIGHT = 16;
const UPPER = 0x2580;
const LOWER = 0x2584;
const FULL = 0x2588;

// One moment of each scene, a scene change's flash, and grids of several shapes.
const MOMENTS = [
  { t: 5.25, cols: 100, rows: 30, what: 'starfield' },
  { t: 13.8, cols: 84, rows: 20, what: 'plasma under the flash, smallest grid' },
  { t: 30.5, cols: 161, rows: 47, what: 'tunnel, odd grid' },
  { t: 45.0, cols: 100, rows: 30, what: 'lorenz attractors' },
  { t: 55.5, cols: 120, rows: 40, what: 'spike ball' },
  { t: 70.25, cols: 100, rows: 30, what: 'snakes in the box' },
  { t: 88.0, cols: 100, rows: 30, what: 'finale with its texts' },
];

function cellAt(bytes, index) {
  const o = index * 10;
  return {
    glyph: bytes.readUInt32LE(o),
    fg: [...bytes.subarray(o + 4, o + 7)],
    bg: [...bytes.subarray(o + 7, o + 10)],
  };
}

// The colours a terminal shows in the upper and lower half of the cell; null for a glyph
// that is not a half-block cell.
function halves({ glyph, fg, bg }) {
  if (glyph === UPPER) return [fg, bg];
  if (glyph === LOWER) return [bg, fg];
  if (glyph === 0x20) return [bg, bg];
  if (glyph === FULL) return [fg, fg];
  return null;
}

// Every place where the canvas's half-block cells differ from the colours of `cells`, and
// every other cell whose glyph left no mark on its background.
function pictureFaults(pixels, cells, cols, rows) {
  const width = cols * CELL_WIDTH;
  const faults = [];
  for (let index = 0; index < cols * rows && faults.length < 5; ++index) {
    const cell = cellAt(cells, index);
    const x0 = (index % cols) * CELL_WIDTH;
    const y0 = Math.floor(index / cols) * CELL_HEIGHT;
    const shown = halves(cell);
    let marked = false;
    for (let y = y0; y < y0 + CELL_HEIGHT; ++y) {
      for (let x = x0; x < x0 + CELL_WIDTH; ++x) {
        const p = [...pixels.subarray(4 * (y * width + x), 4 * (y * width + x) + 3)];
        if (shown) {
          const want = shown[y - y0 < CELL_HEIGHT / 2 ? 0 : 1];
          if (p.join() !== want.join()) {
            faults.push(`cell ${index} pixel (${x}, ${y}): ${p} instead of ${want}`);
            y = Infinity;
            break;
          }
        } else if (p.join() !== cell.bg.join()) {
          marked = true;
        }
      }
    }
    if (!shown && !marked && cell.fg.join() !== cell.bg.join()) {
      faults.push(`cell ${index}: glyph U+${cell.glyph.toString(16)} not drawn`);
    }
  }
  return faults;
}

function firstDifference(actual, expected) {
  const length = Math.min(actual.length, expected.length);
  for (let i = 0; i < length; ++i) {
    if (actual[i] !== expected[i]) {
      return `byte ${i} (cell ${Math.floor(i / 10)}): ${actual[i]} instead of ${expected[i]}`;
    }
  }
  return `${actual.length} bytes instead of ${expected.length}`;
}

for (const { t, cols, rows, what } of MOMENTS) {
  test(`t=${t} on ${cols}x${rows} (${what})`, () =>
    withPage(`?t=${t}&size=${cols}x${rows}`, async (page) => {
      const size = await page.evaluate(
        '[document.querySelector("canvas").width, document.querySelector("canvas").height]');
      assert.deepEqual(size, [cols * CELL_WIDTH, rows * CELL_HEIGHT]);
      const pixels = await canvasPixels(page);
      const pageCells = await pageBytes(page, `termdemo.cells(${t}, ${cols}, ${rows})`);
      assert.deepEqual(pictureFaults(pixels, pageCells, cols, rows), [],
                       'the canvas shows the cells the page computed');

      const native = nativeCells([t], cols, rows);
      assert.ok(pageCells.equals(native),
                `cells() differs from termdemo-export: ${firstDifference(pageCells, native)}`);
      assert.deepEqual(pictureFaults(pixels, native, cols, rows), [],
                       'the canvas shows the cells termdemo-export computes');
    }));
}

test('cells() replays a list of times in order from a fresh state, as termdemo-export does', () =>
  withPage('?t=0&size=84x20', async (page) => {
    // Through a seek back and forth, where the scenes go on from their kept state.
    const times = [40.0, 40.1, 46.0, 12.0, 46.5, 60.0, 60.02, 86.0];
    const bytes = await pageBytes(page, `termdemo.cells(${JSON.stringify(times)}, 90, 24)`);
    const native = nativeCells(times, 90, 24);
    assert.ok(bytes.equals(native), `differs from termdemo-export: ${firstDifference(bytes, native)}`);
  }));
