// Renders one slice of the track with a module instance of its own, off the page's main
// thread: asked {first, count}, it answers with the samples.
importScripts('termdemo.js');

const module = createTermdemo();

onmessage = async ({ data: { first, count } }) => {
  const m = await module;
  const start = m._termdemo_samples_new(first, count);
  const samples = m.HEAPF32.slice(start / 4, start / 4 + count);
  m._termdemo_samples_free(start);
  postMessage(samples, [samples.buffer]);
};
