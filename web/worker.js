// Renders the track with a module instance of its own, off the page's main thread, and
// hands the samples over with the seconds the rendering took.
importScripts('termdemo.js');

createTermdemo().then((module) => {
  const started = performance.now();
  const track = module._termdemo_track_new();
  const first = module._termdemo_track_samples(track) / 4;
  const samples = module.HEAPF32.slice(first, first + module._termdemo_track_length(track));
  module._termdemo_track_free(track);
  const seconds = (performance.now() - started) / 1000;
  postMessage({ samples, seconds, sampleRate: module._termdemo_sample_rate() }, [samples.buffer]);
});
