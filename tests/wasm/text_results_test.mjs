// node text_results_test.mjs <dist folder> <native library>
// Every kind of text result through bufkit.mjs against the native library's through the
// Node.js binding (koffi on NODE_PATH): buffer_tostring, buffer_read_string,
// buffer_read_data, buffer_read_hex and md5_result, over contents of every length up to
// 300 and around the block sizes up to 1 MiB, with zero bytes nowhere, first, inside and
// last (the content and the data read may hold them; a host reads a text to its first),
// and the failing calls that hand out the empty text. Both wasm modules must give the
// native binding's bytes, each result a Buffer of its own.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [dist, nativeLibrary] = process.argv.slice(2);
const { loadWasm } = await import(pathToFileURL(path.resolve(dist, 'bufkit.mjs')).href);
let native;
try {
  if (!nativeLibrary || !fs.existsSync(nativeLibrary)) throw new Error(`no library at ${nativeLibrary}`);
  const { load } = createRequire(import.meta.url)(path.resolve(
      path.dirname(new URL(import.meta.url).pathname), '../../bindings/node/bufkit.js'));
  native = load(nativeLibrary);
} catch (error) {
  console.log(`skipped: the loader's text results against the native binding (${error.message.split('\n')[0]}; ` +
              'the release preset builds the library, bindings/check.sh installs koffi)');
  process.exit(0);
}

const LENGTHS = [...Array(301).keys(), 511, 512, 513, 4095, 4096, 4097, 65535, 65536, 65537, 2 ** 20];

function content(length, zero) {
  const bytes = Buffer.alloc(length);
  for (let i = 0; i < length; ++i) bytes[i] = 1 + ((i * 37) % 255);
  if (length > 0 && zero !== 'none') bytes[{ first: 0, inside: length >> 1, last: length - 1 }[zero]] = 0;
  return bytes;
}

// Each text result over one content, with the numbers that say what the call did.
function results(bufkit, bytes) {
  const shown = [];
  const text = (value) => {
    assert.ok(Buffer.isBuffer(value), 'a text result is a Buffer');
    shown.push(value.toString('hex'));
  };
  const id = bufkit.buffer_create();
  bufkit.buffer_write_hex(id, Buffer.from(bytes.toString('hex')));
  text(bufkit.buffer_tostring(id));
  for (const from of [0, bytes.length >> 1]) {
    bufkit.buffer_setpos(id, from);
    text(bufkit.buffer_read_string(id));
    shown.push(bufkit.buffer_getpos(id), bufkit.buffer_geterror(id));
    bufkit.buffer_clearerror(id);
    for (const count of [bytes.length - from, bytes.length - from - 1, bytes.length - from + 1, 1.5, -1, NaN]) {
      for (const read of ['buffer_read_data', 'buffer_read_hex']) {
        bufkit.buffer_setpos(id, from);
        text(bufkit[read](id, count));
        shown.push(bufkit.buffer_getpos(id), bufkit.buffer_geterror(id));
        bufkit.buffer_clearerror(id);
      }
    }
  }
  bufkit.md5_begin();
  bufkit.md5_readbuffer(id);
  bufkit.md5_end();
  text(bufkit.md5_result());
  bufkit.buffer_destroy(id);
  // A failing call hands out the empty text, and leaves the result text as it was.
  text(bufkit.buffer_read_data(id, 1));
  text(bufkit.buffer_read_hex(id, 1));
  text(bufkit.buffer_tostring(id));
  text(bufkit.md5_result());
  return shown;
}

let failures = 0;
const modules = [await loadWasm({ simd: false }), await loadWasm({ simd: true })];
for (const zero of ['none', 'first', 'inside', 'last']) {
  const mismatched = [];
  for (const length of LENGTHS) {
    const bytes = content(length, zero);
    const expected = results(native, bytes);
    for (const bufkit of modules) {
      try {
        assert.deepEqual(results(bufkit, bytes), expected);
      } catch (error) {
        mismatched.push(`${bufkit.module} at length ${length}: ${error.message.split('\n').slice(0, 6).join(' ')}`);
      }
    }
  }
  if (mismatched.length === 0) {
    console.log(`zero bytes ${zero}: every text result of both modules is the native binding's, at ${LENGTHS.length} lengths`);
  } else {
    ++failures;
    console.log(`error: zero bytes ${zero}: ${mismatched.length} differ, first ${mismatched[0]}`);
  }
}
process.exit(failures === 0 ? 0 : 1);
