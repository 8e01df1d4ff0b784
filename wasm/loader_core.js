// The part of bufkit's wasm loaders that both share: bufkit.mjs (an ES module, for
// browsers) and bufkit-wasm.cjs (CommonJS, for Node.js) are made from it by the build, each
// with its own way of finding and instantiating the module around it.

// Each export's name, result kind and argument kinds (n a number, t a text, p a text that
// is a file's path), made by the build from include/bufkit_exports.inc.
const EXPORTS = [
@BUFKIT_WASM_EXPORT_TABLE@
];

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });
const NO_FILE = new Uint8Array(0);

function validUtf8(bytes) {
  try {
    strictUtf8.decode(bytes);
    return true;
  } catch {
    return false;
  }
}

// The smallest module using a SIMD128 instruction (i8x16.splat): valid only where the
// engine has SIMD.
const SIMD_PROBE = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0, 65, 0,
  253, 15, 11,
]);

function engineHasSimd() {
  return WebAssembly.validate(SIMD_PROBE);
}

function moduleFile(simd) {
  return simd ? 'bufkit-simd128.wasm' : 'bufkit.wasm';
}

// The 49 functions over an instantiated module. Texts are copied in front of the call and
// out after it, by textOut(bytes, start, end): the module's memory is its own. A path that
// is not valid UTF-8 goes in as the empty path (see docs/hosts.md).
function bind(module, textOut, simd) {
  const memory = module.asm.memory;
  let heap = new Uint8Array(memory.buffer);
  const bytes = () => {
    if (heap.buffer !== memory.buffer) heap = new Uint8Array(memory.buffer);  // it grew
    return heap;
  };

  // Every failing text export answers the one static "", which the result text never is:
  // a buffer_read_data answering anything else read all len bytes (len truncated toward
  // zero, NaN and anything below 1 reading none), zeros included.
  const failed = module._buffer_read_data(0, 0) >>> 0;
  const textEnd = (name, start, values) => {
    if (name !== 'buffer_read_data' || start === failed) return bytes().indexOf(0, start);
    return start + (values[1] >= 1 ? Math.floor(values[1]) : 0);
  };

  const bufkit = { module: simd ? 'simd128' : 'baseline' };
  for (const [name, result, kinds] of EXPORTS) {
    const raw = module[`_${name}`];
    bufkit[name] = (...values) => {
      if (values.length !== kinds.length) {
        throw new TypeError(`${name} takes ${kinds.length} arguments, not ${values.length}`);
      }
      for (let i = 0; i < kinds.length; ++i) {
        const value = values[i];
        if (kinds[i] !== 'n') {
          if (!(value instanceof Uint8Array)) {
            throw new TypeError(
                `${name}: argument ${i + 1} is a text: pass a Uint8Array, not ${typeof value}`);
          }
          if (value.includes(0)) throw new RangeError(`${name}: argument ${i + 1} holds a zero byte`);
        } else if (typeof value !== 'number') {
          throw new TypeError(`${name}: argument ${i + 1} is a number, not ${typeof value}`);
        }
      }
      const texts = [];
      try {
        const converted = values.map((given, i) => {
          if (kinds[i] === 'n') return given;
          const value = kinds[i] === 'p' && !validUtf8(given) ? NO_FILE : given;
          const at = module._malloc(value.length + 1) >>> 0;
          if (at === 0) throw new RangeError(`${name}: no room in the module for argument ${i + 1}`);
          texts.push(at);
          const heapNow = bytes();
          heapNow.set(value, at);
          heapNow[at + value.length] = 0;
          return at;
        });
        const answer = raw(...converted);
        if (result !== 't') return answer;
        const start = answer >>> 0;
        return textOut(bytes(), start, textEnd(name, start, values));
      } finally {
        for (const at of texts) module._free(at);
      }
    };
  }
  return bufkit;
}
