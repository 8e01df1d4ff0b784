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

// Throws what a wrong call is told, as the native binding tells it: the count first, then
// the first argument of the wrong kind. Called only for a call that is wrong in one of
// these ways (a zero byte in a text is found as the text is copied in).
function refuse(name, kinds, values) {
  if (values.length !== kinds.length) {
    throw new TypeError(`${name} takes ${kinds.length} arguments, not ${values.length}`);
  }
  const i = kinds.split('').findIndex((kind, k) => (kind === 'n' ? typeof values[k] !== 'number'
                                                                 : !(values[k] instanceof Uint8Array)));
  throw new TypeError(kinds[i] === 'n'
    ? `${name}: argument ${i + 1} is a number, not ${typeof values[i]}`
    : `${name}: argument ${i + 1} is a text: pass a Uint8Array, not ${typeof values[i]}`);
}

// An export of numbers alone, in a function of its own arity: no array of arguments is
// made, and a call costs little more than the module's own export.
function numberCall(name, kinds, raw, shape) {
  const wrong = (values) => refuse(name, kinds, values);
  switch (kinds.length) {
    case 0:
      return function () {
        if (arguments.length !== 0) wrong(arguments);
        return shape(raw());
      };
    case 1:
      return function (a) {
        if (arguments.length !== 1 || typeof a !== 'number') wrong(arguments);
        return shape(raw(a));
      };
    case 2:
      return function (a, b) {
        if (arguments.length !== 2 || typeof a !== 'number' || typeof b !== 'number') wrong(arguments);
        return shape(raw(a, b));
      };
    case 3:
      return function (a, b, c) {
        if (arguments.length !== 3 || typeof a !== 'number' || typeof b !== 'number' ||
            typeof c !== 'number') wrong(arguments);
        return shape(raw(a, b, c));
      };
    case 4:
      return function (a, b, c, d) {
        if (arguments.length !== 4 || typeof a !== 'number' || typeof b !== 'number' ||
            typeof c !== 'number' || typeof d !== 'number') wrong(arguments);
        return shape(raw(a, b, c, d));
      };
    default:
      throw new Error(`${name}: no call shape for ${kinds.length} numbers`);
  }
}

// The 49 functions over an instantiated module. Texts are copied in front of the call and
// out after it, by copyOut(heap, start, end), once: the module's memory is its own. A text
// in the library's result text is taken with the length the library holds; any other is
// read to its zero. A path that is not valid UTF-8 goes in as the empty path (see
// docs/hosts.md).
function bind(module, copyOut, simd) {
  const exports = module.asm;
  const memory = exports.memory;
  const { malloc, free, strlen, bufkit_result_length: resultLength } = exports;
  let heap = new Uint8Array(memory.buffer);
  const bytes = () => {
    if (heap.buffer !== memory.buffer) heap = new Uint8Array(memory.buffer);  // it grew
    return heap;
  };

  // A text result at `answer`, read to its zero byte.
  const textAt = (answer) => {
    const start = answer >>> 0;
    const now = bytes();
    return copyOut(now, start, now.indexOf(0, start));
  };
  // A text in the library's result text, with the length the library holds: all len bytes
  // of a buffer_read_data, zeros included. A failed call answers the static "", whose
  // length is 0.
  const resultText = (answer) => {
    const start = answer >>> 0;
    return copyOut(bytes(), start, start + resultLength(answer));
  };
  const asIs = (answer) => answer;

  // Copies a text argument into the module, with its terminator; a zero byte inside it,
  // which the library would take as the text's end, is found by the module's strlen.
  const textIn = (name, kinds, values, i) => {
    const given = values[i];
    if (!(given instanceof Uint8Array)) refuse(name, kinds, values);
    const value = kinds[i] === 'p' && !validUtf8(given) ? NO_FILE : given;
    const at = malloc(value.length + 1) >>> 0;
    if (at === 0) throw new RangeError(`${name}: no room in the module for argument ${i + 1}`);
    const now = bytes();
    now.set(value, at);
    now[at + value.length] = 0;
    if (strlen(at) >>> 0 !== value.length) {
      free(at);
      throw new RangeError(`${name}: argument ${i + 1} holds a zero byte`);
    }
    return at;
  };

  const bufkit = { module: simd ? 'simd128' : 'baseline' };
  for (const [name, result, kinds] of EXPORTS) {
    const raw = exports[name];
    const shape = result === 'n' ? asIs : result === 't' ? textAt : resultText;
    if (!kinds.includes('t') && !kinds.includes('p')) {
      bufkit[name] = numberCall(name, kinds, raw, shape);
      continue;
    }
    // Arguments in order, as the native binding takes them: a number of the wrong kind
    // is refused where it stands, after the texts before it were copied in (and freed).
    bufkit[name] = (...values) => {
      if (values.length !== kinds.length) refuse(name, kinds, values);
      const texts = [];
      try {
        const converted = values.map((given, i) => {
          if (kinds[i] === 'n') {
            if (typeof given !== 'number') refuse(name, kinds, values);
            return given;
          }
          const at = textIn(name, kinds, values, i);
          texts.push(at);
          return at;
        });
        return shape(raw(...converted));
      } finally {
        for (const at of texts) free(at);
      }
    };
  }
  return bufkit;
}
