// The page: a start screen, then the demo's frames in step with its track; the keys 1-7 jump
// to the scenes, q and Esc stop. index.html?t=T&size=WxH holds the frame at demo time T.
import { CELL_HEIGHT, CELL_WIDTH, Picture, gridFor, loadFont } from './picture.js';
import { Sound, hasWebAudio, renderTrack } from './sound.js';

const $ = (id) => document.getElementById(id);
const SCENE_COUNT = 7;

// The module's functions the page draws through, on one player (a demo state and a frame).
class Player {
  constructor(module) {
    this.module = module;
    this.handle = module._termdemo_player_new(0, 0);
  }

  draw(t, cols, rows) {
    this.module._termdemo_player_draw(this.handle, t, cols, rows);
  }

  free() {
    this.module._termdemo_player_free(this.handle);
  }
}

// The cell records of the frames at `times`, replayed in order from a fresh state, as
// `termdemo-export frames --format cells` writes them.
function replayCells(module, times, cols, rows) {
  const replay = module._termdemo_replay_new(cols, rows);
  try {
    for (const t of times) module._termdemo_replay_draw(replay, t);
    const start = module._termdemo_replay_records(replay);
    return module.HEAPU8.slice(start, start + module._termdemo_replay_size(replay));
  } finally {
    module._termdemo_replay_free(replay);
  }
}

function parseSize(text) {
  const match = /^(\d+)x(\d+)$/.exec(text ?? '');
  return match ? { cols: Number(match[1]), rows: Number(match[2]) } : null;
}

function show(id, text) {
  $(id).textContent = text;
  $(id).hidden = false;
}

// The run: the clock, the keys, the sound and the frames.
class Page {
  constructor(module) {
    this.module = module;
    this.picture = new Picture($('screen'), module);
    this.sceneStarts = [...Array(SCENE_COUNT).keys()].map((i) => module._termdemo_scene_start(i));
    this.state = 'start'; // start, loading, playing, stopped; held for a link's frame
    this.player = null;
    this.sound = null;
    this.trackPromise = null;
    this.frames = 0;
    this.t = 0;
    this.clock = 'page';
    this.trackRenderSeconds = null;
  }

  track() {
    this.trackPromise ??= renderTrack(this.module).then((data) => {
      this.trackRenderSeconds = data.seconds;
      return data;
    });
    return this.trackPromise.then((data) => data.samples);
  }

  // The held frame of a link: demo time t on the given grid, at one canvas pixel a CSS pixel.
  hold(t, size) {
    const grid = size ?? gridFor(innerWidth, innerHeight);
    this.player = new Player(this.module);
    this.player.draw(t, grid.cols, grid.rows);
    this.picture.fit(grid.cols, grid.rows, 1);
    this.picture.show(this.player.handle);
    this.t = t;
    this.frames = 1;
    this.state = 'held';
    $('notice').hidden = true;
  }

  welcome() {
    if (hasWebAudio()) {
      $('loading').hidden = false;
      this.track()
        .catch((error) => show('remark', error.message))
        .finally(() => ($('loading').hidden = true));
    } else {
      show('remark', 'This browser has no Web Audio: the demo runs without sound.');
    }
    addEventListener('keydown', (event) => this.onKey(event));
    $('notice').addEventListener('pointerdown', () => this.start(0));
    addEventListener('pointerdown', () => this.showControls());
    addEventListener('pointermove', () => this.showControls());
    this.makeControls();
  }

  // The buttons show while the demo plays and the pointer or a finger moved in the last 3 s.
  showControls() {
    clearTimeout(this.controlsTimer);
    $('controls').hidden = this.state !== 'playing';
    this.controlsTimer = setTimeout(() => ($('controls').hidden = true), 3000);
  }

  makeControls() {
    for (let i = 0; i < SCENE_COUNT; ++i) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = String(i + 1);
      button.addEventListener('click', () => this.jump(i));
      $('scene-buttons').append(button);
    }
    $('mute').addEventListener('click', () => {
      if (!this.sound) return;
      this.sound.muted = !this.sound.muted;
      $('mute').textContent = this.sound.muted ? 'unmute' : 'mute';
    });
    $('fullscreen').addEventListener('click', () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else document.documentElement.requestFullscreen?.();
    });
  }

  onKey(event) {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (this.state === 'start' || this.state === 'stopped') {
      event.preventDefault();
      this.start(0);
    } else if (this.state === 'playing') {
      const scene = '1234567'.indexOf(event.key);
      if (scene >= 0) this.jump(scene);
      else if (event.key === 'q' || event.key === 'Escape') this.stop('stopped');
    }
  }

  jump(scene) {
    if (this.state === 'playing') this.seek(this.sceneStarts[scene]);
    else if (this.state !== 'loading') this.start(this.sceneStarts[scene]);
  }

  // Starts a run from demo time t, with a fresh state, once the track is there.
  start(t) {
    if (this.state === 'loading' || this.state === 'playing') return;
    this.state = 'loading';
    show('message', 'starting…');
    this.run(t).catch((error) => show('message', `The demo stopped: ${error.message}`));
  }

  async run(t) {
    this.trackSeconds = this.module._termdemo_track_seconds();
    if (hasWebAudio()) {
      this.sound ??= new Sound(); // inside the gesture, where sound may start
      if (!this.sound.buffer) {
        await this.track();
        this.sound.setTrack(await this.trackPromise);
      }
    }
    this.player?.free();
    this.player = new Player(this.module);
    $('notice').hidden = true;
    this.state = 'playing';
    this.showControls();
    this.frames = 0;
    this.firstFrameAt = performance.now();
    await this.seek(t);
    requestAnimationFrame(() => this.frame());
  }

  async seek(t) {
    this.wallStart = performance.now() - t * 1000; // the page's clock, while there is no sound
    if (this.sound) await this.sound.play(t);
  }

  // The demo time heard now; the page's own clock while the sound gives no time.
  now() {
    const heard = this.sound?.heardTime() ?? null;
    this.clock = heard === null ? 'page' : 'sound';
    if (heard === null) return (performance.now() - this.wallStart) / 1000;
    this.wallStart = performance.now() - heard * 1000; // where the page's clock would go on
    return heard;
  }

  frame() {
    if (this.state !== 'playing') return;
    const t = this.now();
    if (t >= this.trackSeconds) {
      this.stop('ended');
      return;
    }
    const grid = gridFor(innerWidth, innerHeight);
    this.player.draw(t, grid.cols, grid.rows);
    this.picture.fit(grid.cols, grid.rows, grid.scale);
    this.picture.show(this.player.handle);
    this.t = t;
    this.frames += 1;
    requestAnimationFrame(() => this.frame());
  }

  stop(why) {
    this.sound?.stop();
    this.state = 'stopped';
    $('controls').hidden = true;
    show('message', `${why === 'ended' ? 'the end' : 'stopped'}: click or press a key to play again`);
    $('notice').hidden = false;
  }

  status() {
    const seconds = (performance.now() - this.firstFrameAt) / 1000;
    return {
      state: this.state,
      t: this.t,
      scene: this.module._termdemo_scene_at(this.t),
      frames: this.frames,
      fps: this.state === 'playing' && seconds > 0 ? this.frames / seconds : 0,
      cols: this.picture.canvas.width / CELL_WIDTH,
      rows: this.picture.canvas.height / CELL_HEIGHT,
      clock: this.clock, // whose time the picture follows: the sound's or the page's
      muted: this.sound?.muted ?? false,
      trackRenderSeconds: this.trackRenderSeconds,
    };
  }
}

async function main() {
  if (location.protocol === 'file:') return; // index.html says why
  const [module] = await Promise.all([createTermdemo(), loadFont()]);
  const page = new Page(module);
  window.termdemo = {
    cells: async (times, cols, rows) => replayCells(module, [times].flat(), cols, rows),
    track: () => page.track(),
    status: () => page.status(),
    sceneStarts: page.sceneStarts,
  };
  const query = new URLSearchParams(location.search);
  const held = Number(query.get('t') ?? NaN);
  if (Number.isFinite(held)) page.hold(held, parseSize(query.get('size')));
  else page.welcome();
  document.body.dataset.ready = 'true';
}

main().catch((error) => show('message', `The demo could not start: ${error.message}`));
