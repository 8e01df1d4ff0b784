// bufkit for Node.js, through koffi.
//
//   const bufkit = require('./bufkit').load('path/to/libbufkit.so');  // or bufkit.dll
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

const koffi = require('koffi');

// The 49 exports as C declares them; each `const char*` is handled as raw bytes below.
// bindings/check.sh checks the kinds koffi reports for these against
// include/bufkit_exports.inc.
const PROTOTYPES = `
double buffer_create(void);
double buffer_destroy(double id);
double buffer_exists(double id);
const char* buffer_tostring(double id);
double buffer_getpos(double id);
double buffer_getlength(double id);
double buffer_atend(double id);
double buffer_geterror(double id);
double buffer_clearerror(double id);
double buffer_clear(double id);
double buffer_setpos(double id, double pos);
double buffer_setlength(double id, double len);
double buffer_read_int8(double id);
double buffer_read_uint8(double id);
double buffer_read_int16(double id);
double buffer_read_uint16(double id);
double buffer_read_int32(double id);
double buffer_read_uint32(double id);
double buffer_read_int64(double id);
double buffer_read_uint64(double id);
double buffer_read_float32(double id);
double buffer_read_float64(double id);
double buffer_write_int8(double id, double value);
double buffer_write_uint8(double id, double value);
double buffer_write_int16(double id, double value);
double buffer_write_uint16(double id, double value);
double buffer_write_int32(double id, double value);
double buffer_write_uint32(double id, double value);
double buffer_write_int64(double id, double value);
double buffer_write_uint64(double id, double value);
double buffer_write_float32(double id, double value);
double buffer_write_float64(double id, double value);
double buffer_write_string(double id, const char* text);
const char* buffer_read_string(double id);
double buffer_write_data(double id, const char* text);
const char* buffer_read_data(double id, double len);
double buffer_write_hex(double id, const char* text);
const char* buffer_read_hex(double id, double count);
double buffer_write_buffer(double destination, double source);
double buffer_write_buffer_part(double destination, double source, double pos, double len);
double buffer_readfromfile(double id, const char* path);
double buffer_writetofile(double id, const char* path);
double md5_begin(void);
double md5_readfile(const char* path);
double md5_readstring(const char* text);
double md5_readbuffer(double id);
double md5_readbuffer_part(double id, double pos, double len);
double md5_end(void);
const char* md5_result(void);
`;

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

// Loads the library file at `path` and declares every export.
function load(path) {
  const library = koffi.load(path);
  const bufkit = { raw: {} };
  for (const line of PROTOTYPES.trim().split('\n')) {
    const prototype = line.replace(/;$/, '').replaceAll('const char*', 'void *');
    const raw = library.func(prototype);
    bufkit.raw[raw.info.name] = raw;
    bufkit[raw.info.name] = wrap(raw.info.name, raw);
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

module.exports = { load, declarations };
