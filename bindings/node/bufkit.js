// bufkit for Node.js, through koffi, or compiled to WebAssembly.
//
//   const bufkit = require('bufkit').load();  // the library bundled for this platform
//   const other = require('bufkit').load('path/to/libbufkit.so');  // or bufkit.dll
//   const wasm = await require('bufkit').loadWasm();  // the same 49 functions in wasm
//   const id = bufkit.buffer_create();
//   bufkit.buffer_write_data(id, Buffer.from('636166c3a9ff', 'hex'));  // a Buffer
//   bufkit.buffer_tostring(id);  // <Buffer 63 61 66 c3 a9 ff>
//
// Every export is a function of the same name. Numbers are JS numbers. Texts go in as a
// Buffer or Uint8Array and come out as a Buffer, never decoded, so every byte value
// survives. A text result is copied into a new Buffer before the function returns, so it
// stays valid whatever the library does next.
//
// A value of the wrong kind raises TypeError: koffi would take a JS number passed for a
// pointer as an address and crash, and would encode a JS string as UTF-8. A text holding a
// zero byte, which would reach the library cut short, raises RangeError.
//
// The loaded library's `raw` field holds the koffi functions. Each text result is declared
// `void *` and arrives as the address (a BigInt) of text in the library's memory: valid
// only as docs/api.md's lifetime table says. Declared `const char *`, koffi would copy it
// at return but decode it as UTF-8, so bytes that are not UTF-8 would come back as U+FFFD.
//
// loadWasm() gives a Promise of an object with the same functions over the library
// compiled to WebAssembly (the package's wasm folder; docs/hosts.md): numbers and texts as
// here, files on the host's real file system. load() with no path takes it in place of a
// native library where none is bundled for the platform; the object has no `raw` field.
'use strict';

const fs = require('fs');
const path = require('path');
const EXPORTS = require('./exports.js');

// koffi is loaded with the first native library: where it has no build for the platform,
// the wasm build still serves.
let koffi = null;

// Reading a text stops at its zero byte, which may lie anywhere: read it one span at a
// time, never past the end of the 4 KiB block holding the last byte read, since memory is
// mapped in whole pages of at least that size.
const BLOCK = 4096n;

function copyText(address) {
  const spans = [];
  for (let at = address; ; ) {
    const span = new Uint8Array(koffi.view(at, Number(BLOCK - (at % BLOCK))));
    const end = span.indexOf(0);
    spans.push(Buffer.from(end < 0 ? span : span.subarray(0, end)));
    if (end >= 0) return Buffer.concat(spans);
    at += BigInt(span.length);
  }
}

const ZERO = Buffer.from([0]);

function kindOf(type) {
  return type.name.includes('*') ? 't' : 'n';
}

// The number of bytes a buffer_read_data of `len` reads: len as the library takes it,
// truncated toward zero (NaN and anything below 1 read no byte).
function byteCount(len) {
  return len >= 1 ? Math.floor(len) : 0;
}

// buffer_read_data's answer as the bytes read, zeros included: a read that succeeded leaves
// all of them in the result text, and a failure answers the library's one static "",
// `failed`, which the result text never is.
function dataReader(raw, failed) {
  return (id, len) => {
    const address = raw(id, len);
    if (address === failed) return Buffer.alloc(0);
    return Buffer.from(new Uint8Array(koffi.view(address, byteCount(len))));
  };
}

// A text argument as the library takes it: the bytes of a Buffer or Uint8Array, or where a
// file's path goes, a string too, encoded as UTF-8 (what the library hands the system on
// Linux, and takes as UTF-8 on Windows), with a terminating zero added.
function textArgument(name, position, kind, value) {
  if (kind === 'p' && typeof value === 'string') value = Buffer.from(value, 'utf8');
  if (!(value instanceof Uint8Array)) {
    const wanted = kind === 'p' ? 'a Buffer or a string' : 'a Buffer';
    throw new TypeError(`${name}: argument ${position} is a text: pass ${wanted}, not ${typeof value}`);
  }
  if (value.includes(0)) throw new RangeError(`${name}: argument ${position} holds a zero byte`);
  return Buffer.concat([value, ZERO]);  // a Buffer carries no terminator of its own
}

// The export `name` of argument kinds `kinds` as a function of that name: its arguments
// checked, then `call` made with them converted.
function wrap(name, kinds, call) {
  const wrapper = (...values) => {
    if (values.length !== kinds.length) {
      throw new TypeError(`${name} takes ${kinds.length} arguments, not ${values.length}`);
    }
    const converted = values.map((value, i) => {
      if (kinds[i] !== 'n') return textArgument(name, i + 1, kinds[i], value);
      if (typeof value !== 'number') {
        throw new TypeError(`${name}: argument ${i + 1} is a number, not ${typeof value}`);
      }
      return value;
    });
    return call(...converted);
  };
  Object.defineProperty(wrapper, 'name', { value: name });
  return wrapper;
}

// The release's name of the platform Node.js runs on, by its own bitness.
function platformName() {
  const names = {
    'linux x64': 'linux-x86_64', 'linux ia32': 'linux-i386', 'linux arm64': 'linux-arm64',
    'linux arm': 'linux-armhf', 'win32 x64': 'windows-x64', 'win32 ia32': 'windows-x86',
  };
  const name = names[`${process.platform} ${process.arch}`];
  if (!name) {
    throw new Error(`bufkit has no library built for ${process.platform} ${process.arch}: pass the path of one to load()`);
  }
  return name;
}

// The library bundled for this platform: in the package's prebuilds folder (the npm
// package), or else in the release folder whose bindings/node holds this file, or in the
// source tree's build folders (a build for this platform from its own preset, or for a
// 64-bit Node.js the release preset's).
function bundledLibrary() {
  const name = platformName();
  const windows = name.startsWith('windows-');
  const file = windows ? 'bufkit.dll' : 'libbufkit.so';
  const release = path.resolve(__dirname, '..', '..');
  const candidates = [
    path.join(__dirname, 'prebuilds', name, file),  // the npm package
    path.join(release, name, file),  // the all-platforms zip
    path.join(release, windows ? 'bin' : 'lib', file),  // a platform's own archive
    path.join(release, 'build', name, file),  // a source tree
  ];
  if (!windows && ['x64', 'arm64'].includes(process.arch)) {
    candidates.push(path.join(release, 'build', 'release', file));
  }
  const found = candidates.find((candidate) => fs.existsSync(candidate));
  if (!found) throw new Error(`no bufkit library for ${name} beside the package (${candidates.join(', ')}): pass its path to load()`);
  return found;
}

const C_TYPES = { n: 'double', t: 'void *', p: 'void *' };

// Loads the library file at `path`, or with no path the one bundled for this platform,
// and declares every export.
function load(path) {
  if (path === undefined || path === null) {
    try {
      path = bundledLibrary();
    } catch (noLibrary) {
      const folder = wasmFolder();
      if (folder === null) throw noLibrary;
      return nodeWasm(wasmLoader(folder).loadWasmSync());
    }
  }
  if (koffi === null) koffi = require('koffi');
  const library = koffi.load(path);
  const bufkit = { raw: {} };
  for (const [name, result, argumentKinds] of EXPORTS) {
    bufkit.raw[name] = library.func(name, C_TYPES[result], [...argumentKinds].map((kind) => C_TYPES[kind]));
  }
  const readData = bufkit.raw.buffer_read_data;
  const failed = readData(0, 0);
  for (const [name, result, argumentKinds] of EXPORTS) {
    const raw = bufkit.raw[name];
    let call = raw;
    if (name === 'buffer_read_data') call = dataReader(raw, failed);
    else if (result === 't') call = (...values) => copyText(raw(...values));
    bufkit[name] = wrap(name, [...argumentKinds], call);
  }
  return bufkit;
}

// The wasm build: in the npm package's wasm folder, or else in the release folder whose
// bindings/node holds this file (the all-platforms zip's wasm folder, or the wasm
// archive's own top), or in the source tree's wasm build; null when there is none.
function wasmFolder() {
  const release = path.resolve(__dirname, '..', '..');
  const candidates = [path.join(__dirname, 'wasm'), path.join(release, 'wasm'), release,
    path.join(release, 'build', 'wasm', 'dist')];
  return candidates.find((folder) => fs.existsSync(path.join(folder, 'bufkit-wasm.cjs'))) ?? null;
}

function wasmLoader(folder) {
  return require(path.join(folder, 'bufkit-wasm.cjs'));
}

// The wasm loader's functions as this package gives its native ones: each named after its
// export, and a string taken where a file's path goes, encoded as UTF-8.
function nodeWasm(bufkit) {
  for (const [name, , kinds] of EXPORTS) {
    const call = bufkit[name];
    const at = kinds.indexOf('p');
    const fn = at < 0 ? call : (...values) => {
      if (typeof values[at] === 'string') values[at] = Buffer.from(values[at], 'utf8');
      return call(...values);
    };
    Object.defineProperty(fn, 'name', { value: name });
    bufkit[name] = fn;
  }
  return bufkit;
}

// The library compiled to WebAssembly: a Promise of the 49 functions, the module with the
// SIMD128 hex coder where the engine validates SIMD code ({ simd: false } or true forces
// one; `module` on the result names it).
function loadWasm(options) {
  return new Promise((resolve) => {
    const folder = wasmFolder();
    if (folder === null) throw new Error(`no bufkit wasm build beside the package (${__dirname})`);
    resolve(nodeWasm(wasmLoader(folder).loadWasmSync(options)));
  });
}

// Each export's name with its result kind and argument kinds (n a double, t a text), as
// koffi reports the declared types.
function declarations(bufkit) {
  return Object.entries(bufkit.raw).map(([name, raw]) => ({
    name,
    result: kindOf(raw.info.result),
    arguments: raw.info.arguments.map((argument) => kindOf(argument.type)),
  }));
}

module.exports = { load, loadWasm, declarations, platformName, bundledLibrary };
