// node test_wasm.js: the bufkit package's WebAssembly side, with the package found through
// NODE_PATH or installed: loadWasm() gives a Promise of the same functions as load(); one
// program gives the same results on either engine; load() with no path takes the wasm build
// where no native library is bundled for the platform, and never when given a path.
'use strict';

const assert = require('assert/strict');
const bufkit = require('bufkit');

// A program written once for either engine: every kind of argument and result.
function program(lib) {
  const id = lib.buffer_create();
  const results = [
    lib.buffer_write_int32(id, 258), lib.buffer_write_float32(id, 0.1),
    lib.buffer_write_string(id, Buffer.from('caf\xc3\xa9', 'latin1')),
    lib.buffer_write_hex(id, Buffer.from('00ff7F')), lib.buffer_setpos(id, 0),
    lib.buffer_read_int32(id), lib.buffer_read_float32(id), lib.buffer_read_string(id),
    lib.buffer_read_hex(id, 3), lib.buffer_getlength(id), lib.buffer_read_uint8(id),
    lib.buffer_geterror(id), lib.buffer_tostring(id), lib.md5_begin(), lib.md5_readbuffer(id),
    lib.md5_end(), lib.md5_result(), lib.buffer_exists(id), lib.buffer_destroy(id),
    lib.buffer_destroy(id),
  ];
  for (const wrong of [() => lib.buffer_write_data(1, 'text'), () => lib.buffer_setpos(1, '0')]) {
    assert.throws(wrong, TypeError);
  }
  assert.throws(() => lib.buffer_write_data(1, Buffer.from('a\0b')), RangeError);
  return results;
}

const functions = (lib) => Object.keys(lib).filter((name) => typeof lib[name] === 'function').sort();

(async () => {
  const native = bufkit.load();
  const pending = bufkit.loadWasm();
  assert.ok(pending instanceof Promise);
  const wasm = await pending;
  assert.equal(functions(wasm).length, 49);
  assert.deepEqual(functions(wasm), functions(native));
  assert.ok(Buffer.isBuffer(wasm.md5_result()), 'texts come out as Buffers in Node.js');
  assert.deepEqual(program(wasm), program(native));
  for (const simd of [false, true]) {
    assert.deepEqual(program(await bufkit.loadWasm({ simd })), program(native));
  }
  console.log('loadWasm(): the 49 functions of load(), and one program gives the same results');

  // A platform with no bundled library: load() falls back to the wasm build.
  Object.defineProperty(process, 'arch', { value: 'riscv64' });
  assert.throws(() => bufkit.platformName());
  const fallback = bufkit.load();
  assert.ok(!('raw' in fallback) && 'module' in fallback, 'the wasm build, not a native library');
  assert.deepEqual(program(fallback), program(native));
  assert.throws(() => bufkit.load('/no/such/libbufkit.so'), 'a path given never falls back');
  console.log('load() with no path falls back to wasm where no native library is bundled');
})().catch((error) => {
  console.error(`error: ${error.stack}`);
  process.exit(1);
});
