// The track rendered by a worker and played through Web Audio. The demo time is what the
// listener hears: the position in the track of the sound leaving the output now.

// The whole track, rendered in slices by as many workers as the machine has cores (at most
// four), each with its own module: {samples, sampleRate, seconds it took}.
export async function renderTrack(module) {
  const started = performance.now();
  const length = module._termdemo_track_length();
  const workers = Math.max(1, Math.min(4, navigator.hardwareConcurrency || 1));
  const slice = Math.ceil(length / workers);
  const samples = new Float32Array(length);
  await Promise.all([...Array(workers).keys()].map((i) => {
    const first = i * slice;
    return renderSlice(first, Math.min(slice, length - first)).then((part) => samples.set(part, first));
  }));
  const seconds = (performance.now() - started) / 1000;
  return { samples, sampleRate: module._termdemo_sample_rate(), seconds };
}

function renderSlice(first, count) {
  return new Promise((resolve, reject) => {
    const worker = new Worker('worker.js');
    worker.onmessage = ({ data }) => {
      worker.terminate();
      resolve(data);
    };
    worker.onerror = (event) => {
      worker.terminate();
      reject(new Error(`the track could not be rendered: ${event.message}`));
    };
    worker.postMessage({ first, count });
  });
}

export const hasWebAudio = () => typeof window.AudioContext === 'function';

export class Sound {
  // Made during a click or key press, where browsers allow sound to start.
  constructor() {
    this.context = new AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
    this.gain = this.context.createGain();
    this.gain.connect(this.context.destination);
    this.buffer = null;
    this.source = null;
    this.offset = 0;
    this.startedAt = 0;
  }

  setTrack({ samples, sampleRate }) {
    this.buffer = this.context.createBuffer(1, samples.length, sampleRate);
    this.buffer.copyToChannel(samples, 0);
  }

  // Plays the track from demo time t.
  async play(t) {
    this.stop();
    await this.context.resume();
    this.source = this.context.createBufferSource();
    this.source.buffer = this.buffer;
    this.source.connect(this.gain);
    this.startedAt = this.context.currentTime;
    this.offset = t;
    this.source.start(this.startedAt, t);
  }

  stop() {
    if (this.source) {
      this.source.stop();
      this.source.disconnect();
      this.source = null;
    }
  }

  // The demo time heard now, or null while the output gives no time of its own.
  heardTime() {
    if (!this.source || this.context.state !== 'running') return null;
    const stamp = this.context.getOutputTimestamp?.() ?? {
      contextTime: this.context.currentTime - (this.context.outputLatency ?? 0),
      performanceTime: performance.now(),
    };
    if (!(stamp.contextTime > 0)) return null;
    const sinceStamp = (performance.now() - stamp.performanceTime) / 1000;
    return this.offset + Math.max(0, stamp.contextTime - this.startedAt + sinceStamp);
  }

  get muted() {
    return this.gain.gain.value === 0;
  }

  set muted(value) {
    this.gain.gain.value = value ? 0 : 1;
  }
}
