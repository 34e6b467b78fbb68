// Shows the module's picture of a frame on the canvas: its pixels as they are, then the
// letters (strokes, heads, dots, text) in the page's monospace font over their cells.

export const CELL_WIDTH = 8;
export const CELL_HEIGHT = 16;
export const MIN_COLS = 84;
export const MIN_ROWS = 20;
const FONT = `13px termdemo-mono`;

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

export class Picture {
  constructor(canvas, module) {
    this.canvas = canvas;
    this.module = module;
    this.context = canvas.getContext('2d', { alpha: false });
  }

  // Sizes the canvas for cols x rows cells shown at `scale` CSS pixels a canvas pixel.
  fit(cols, rows, scale) {
    const width = cols * CELL_WIDTH;
    const height = rows * CELL_HEIGHT;
    if (this.canvas.width !== width || this.canvas.height !== height) {
      this.canvas.width = width;
      this.canvas.height = height;
    }
    this.canvas.style.width = `${width * scale}px`;
    this.canvas.style.height = `${height * scale}px`;
  }

  // Shows the frame the player drew last, which has the canvas's size in cells.
  show(player) {
    const m = this.module;
    const { width, height } = this.canvas;
    const start = m._termdemo_player_rgba(player);
    const pixels = new Uint8ClampedArray(m.HEAPU8.buffer, start, width * height * 4);
    this.context.putImageData(new ImageData(pixels, width, height), 0, 0);
    this.drawLetters(player);
  }

  drawLetters(player) {
    const m = this.module;
    const count = m._termdemo_player_letter_count(player);
    if (count === 0) return;
    const words = m.HEAPU32.subarray(m._termdemo_player_letters(player) / 4);
    const c = this.context;
    c.font = FONT;
    c.textAlign = 'center';
    c.textBaseline = 'middle';
    for (let i = 0; i < count; ++i) {
      const [x, y, glyph, fg] = words.subarray(4 * i, 4 * i + 4);
      c.fillStyle = `#${fg.toString(16).padStart(6, '0')}`;
      c.fillText(String.fromCodePoint(glyph), (x + 0.5) * CELL_WIDTH, (y + 0.5) * CELL_HEIGHT);
    }
  }
}

// The font's file must be loaded before the canvas can draw with it.
export function loadFont() {
  return document.fonts.load(FONT).catch(() => undefined);
}
