// bufkit for Node.js, through koffi.
//
//   const bufkit = require('bufkit').load();  // the library bundled for this platform
//   const other = require('bufkit').load('path/to/libbufkit.so');  // or bufkit.dll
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
'use strict';

const fs = require('fs');
const path = require('path');
const koffi = require('koffi');
const EXPORTS = require('./exports.js');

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

function textArgument(name, position, value) {
  if (!(value instanceof Uint8Array)) {
    throw new TypeError(`${name}: argument ${position} is a text: pass a Buffer, not ${typeof value}`);
  }
  if (value.includes(0)) throw new RangeError(`${name}: argument ${position} holds a zero byte`);
  return Buffer.concat([value, ZERO]);  // a Buffer carries no terminator of its own
}

function kindOf(type) {
  return type.name.includes('*') ? 't' : 'n';
}

function wrap(name, raw) {
  const kinds = raw.info.arguments.map((argument) => kindOf(argument.type));
  const textResult = kindOf(raw.info.result) === 't';
  return (...values) => {
    if (values.length !== kinds.length) {
      throw new TypeError(`${name} takes ${kinds.length} arguments, not ${values.length}`);
    }
    const converted = values.map((value, i) => {
      if (kinds[i] === 't') return textArgument(name, i + 1, value);
      if (typeof value !== 'number') {
        throw new TypeError(`${name}: argument ${i + 1} is a number, not ${typeof value}`);
      }
      return value;
    });
    const result = raw(...converted);
    return textResult ? copyText(result) : result;
  };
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
// package), or else in the release folder whose bindings/node holds this file.
function bundledLibrary() {
  const name = platformName();
  const windows = name.startsWith('windows-');
  const file = windows ? 'bufkit.dll' : 'libbufkit.so';
  const release = path.resolve(__dirname, '..', '..');
  const candidates = [
    path.join(__dirname, 'prebuilds', name, file),  // the npm package
    path.join(release, name, file),  // the all-platforms zip
    path.join(release, windows ? 'bin' : 'lib', file),  // a platform's own archive
  ];
  const found = candidates.find((candidate) => fs.existsSync(candidate));
  if (!found) throw new Error(`no bufkit library for ${name} beside the package (${candidates.join(', ')}): pass its path to load()`);
  return found;
}

const C_TYPES = { n: 'double', t: 'void *' };

// Loads the library file at `path`, or with no path the one bundled for this platform,
// and declares every export.
function load(path) {
  if (path === undefined || path === null) path = bundledLibrary();
  const library = koffi.load(path);
  const bufkit = { raw: {} };
  for (const [name, result, argumentKinds] of EXPORTS) {
    const raw = library.func(name, C_TYPES[result], [...argumentKinds].map((kind) => C_TYPES[kind]));
    bufkit.raw[name] = raw;
    bufkit[name] = wrap(name, raw);
  }
  return bufkit;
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

module.exports = { load, declarations, platformName, bundledLibrary };
