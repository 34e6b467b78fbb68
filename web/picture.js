// Shows the module's picture of a frame on the canvas: the halves scaled up 8 times (each
// half-block cell two exact rectangles), the shade and braille patches over their cells, then
// the letters (strokes, heads, dots, text) in the page's monospace font.

export const CELL_WIDTH = 8;
export const CELL_HEIGHT = 16;
export const MIN_COLS = 84;
export const MIN_ROWS = 20;
const PATCHES_PER_ROW = 64;
const FONT = '13px termdemo-mono';

// The grid for a window of width x height CSS pixels: 8 x 16 pixels a cell, scaled down on a
// window too small for 84 x 20 such cells so that at least those fit.
export function gridFor(width, height) {
  const scale = Math.min(1, width / (MIN_COLS * CELL_WIDTH), height / (MIN_ROWS * CELL_HEIGHT));
  return {
    cols: Math.max(MIN_COLS, Math.floor(width / (CELL_WIDTH * scale))),
    rows: Math.max(MIN_ROWS, Math.floor(height / (CELL_HEIGHT * scale))),
    scale,
  };
}

// A canvas off the page to put pixels in before they are drawn scaled or in pieces.
function scratch(width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas.getContext('2d', { alpha: false });
}

export class Picture {
  constructor(canvas, module) {
    this.canvas = canvas;
    this.module = module;
    this.context = canvas.getContext('2d', { alpha: false });
    this.halves = scratch(0, 0);
    this.patches = scratch(PATCHES_PER_ROW * CELL_WIDTH, 0);
  }

  // Sizes the canvas for cols x rows cells shown at `scale` CSS pixels a canvas pixel.
  fit(cols, rows, scale) {
    const width = cols * CELL_WIDTH;
    const height = rows * CELL_HEIGHT;
    for (const [canvas, w, h] of [[this.canvas, width, height], [this.halves.canvas, cols, 2 * rows]]) {
      if (canvas.width !== w || canvas.height !== h) {
        canvas.width = w;
        canvas.height = h;
      }
    }
    this.canvas.style.width = `${width * scale}px`;
    this.canvas.style.height = `${height * scale}px`;
  }

  // Shows the frame the player drew last, which has the canvas's size in cells.
  show(player) {
    const m = this.module;
    const { width, height } = this.halves.canvas;
    this.halves.putImageData(this.image(m._termdemo_player_halves(player), width, height), 0, 0);
    this.context.imageSmoothingEnabled = false;
    this.context.drawImage(this.halves.canvas, 0, 0, this.canvas.width, this.canvas.height);
    this.drawPatches(player);
    this.drawLetters(player);
  }

  image(start, width, height) {
    const pixels = new Uint8ClampedArray(this.module.HEAPU8.buffer, start, width * height * 4);
    return new ImageData(pixels, width, height);
  }

  // x, y, glyph and colour of each of `count` cells from `start`.
  marks(start, count) {
    return this.module.HEAPU32.subarray(start / 4, start / 4 + 4 * count);
  }

  drawPatches(player) {
    const m = this.module;
    const count = m._termdemo_player_patch_count(player);
    if (count === 0) return;
    const rows = m._termdemo_player_patch_rows(player);
    const patches = this.patches;
    if (patches.canvas.height < rows) patches.canvas.height = rows;
    patches.putImageData(this.image(m._termdemo_player_patches(player), patches.canvas.width, rows), 0, 0);
    const cells = this.marks(m._termdemo_player_patch_cells(player), count);
    for (let i = 0; i < count; ++i) {
      const sx = (i % PATCHES_PER_ROW) * CELL_WIDTH;
      const sy = Math.floor(i / PATCHES_PER_ROW) * CELL_HEIGHT;
      this.context.drawImage(patches.canvas, sx, sy, CELL_WIDTH, CELL_HEIGHT,
                             cells[4 * i] * CELL_WIDTH, cells[4 * i + 1] * CELL_HEIGHT,
                             CELL_WIDTH, CELL_HEIGHT);
    }
  }

  drawLetters(player) {
    const m = this.module;
    const count = m._termdemo_player_letter_count(player);
    if (count === 0) return;
    const letters = this.marks(m._termdemo_player_letters(player), count);
    const c = this.context;
    c.font = FONT;
    c.textAlign = 'center';
    c.textBaseline = 'middle';
    for (let i = 0; i < count; ++i) {
      const [x, y, glyph, fg] = letters.subarray(4 * i, 4 * i + 4);
      c.fillStyle = `#${fg.toString(16).padStart(6, '0')}`;
      c.fillText(String.fromCodePoint(glyph), (x + 0.5) * CELL_WIDTH, (y + 0.5) * CELL_HEIGHT);
    }
  }
}

// The font's file must be loaded before the canvas can draw with it.
export function loadFont() {
  return document.fonts.load(FONT).catch(() => undefined);
}
