// The playground's session, in a worker of its own so that the page never waits for a
// script: the console's language compiled to wasm with the library (bufkit-playground.mjs).
// The page sends { files } once (the files beside the page, which `run` takes by name) and
// then { script } for each run; the worker answers { ready }, then for each run the
// output as it comes, { shown: bytes }, and last { done, finished }.
import createPlayground from './bufkit-playground.mjs';

const module = await createPlayground({
  show(bytes) {
    const copy = bytes.slice();
    postMessage({ shown: copy }, [copy.buffer]);
  },
});
const encoder = new TextEncoder();

// The script's bytes go to the module's heap, never the stack: a script of any size that
// fits in memory runs.
function run(script) {
  const bytes = encoder.encode(script);
  const at = module._malloc(bytes.length + 1) >>> 0;
  if (at === 0) {
    postMessage({ shown: encoder.encode('error: the script does not fit in the module\'s memory\n') });
    return;
  }
  try {
    module.HEAPU8.set(bytes, at);
    module._playground_run(at, bytes.length);
  } finally {
    module._free(at);
  }
}

onmessage = ({ data }) => {
  if (data.files) {
    for (const [name, bytes] of Object.entries(data.files)) module.FS.writeFile(name, bytes);
    return;
  }
  try {
    run(data.script);
  } catch (error) {
    postMessage({ shown: encoder.encode(`error: ${error}\n`) });
  }
  postMessage({ done: true, finished: module._playground_finished() !== 0 });
};
postMessage({ ready: true });
