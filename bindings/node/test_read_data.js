// node test_read_data.js LIBRARY|wasm: buffer_read_data through the Node.js binding (the
// native library at LIBRARY, or the package's wasm build) gives exactly the bytes read,
// zeros included, and fails as the library does. Contents of 0 to 70 bytes with a zero at
// the start, in the middle and at the end are each read whole from the start; then the
// refusals. Prints one line, fails with the first wrong result.
'use strict';

const assert = require('assert/strict');
const bufkit = require('bufkit');

// Non-zero bytes, with a zero at `zero` (0-based) when it lies inside.
function content(length, zero) {
  return Buffer.from(Array.from({ length }, (_, i) => (i === zero ? 0 : ((i + 1) * 37) % 255 + 1)));
}

function check(lib, engine) {
  const id = lib.buffer_create();
  let cases = 0;
  for (let length = 0; length <= 70; ++length) {
    for (const zero of [0, Math.floor((length - 1) / 2), length - 1]) {
      const bytes = content(length, zero);
      lib.buffer_clear(id);
      lib.buffer_write_hex(id, Buffer.from(bytes.toString('hex')));
      lib.buffer_setpos(id, 0);
      const what = `${length} bytes, zero at ${zero}`;
      assert.equal(lib.buffer_read_data(id, length).toString('hex'), bytes.toString('hex'), what);
      assert.equal(lib.buffer_getpos(id), length, `${what}: position`);
      assert.equal(lib.buffer_geterror(id), 0, `${what}: error code`);
      ++cases;
    }
  }
  // Each refusal or edge over the content 00 41 00: the arguments, the bytes, and the
  // position and error code after it; each starts at position 0 with the code clear.
  const refusals = [
    [id, 4, '', 0, 1],  // fewer than len bytes remain: position kept, code 1
    [id, 2.9, '0041', 2, 0],  // len truncated toward zero
    [id, NaN, '', 0, 0],  // NaN reads no byte
    [id, -1, '', 0, 0],  // nor does a negative len
    [id, 2 ** 31, '', 0, 0],  // no result that long: the buffer untouched
    [0, 1, '', 0, 0],  // no buffer in use
    [101, 1, '', 0, 0],
  ];
  for (const [which, len, hex, position, error] of refusals) {
    lib.buffer_clear(id);
    lib.buffer_write_hex(id, Buffer.from('004100'));
    lib.buffer_setpos(id, 0);
    const what = `buffer_read_data(${which}, ${len})`;
    assert.equal(lib.buffer_read_data(which, len).toString('hex'), hex, what);
    assert.equal(lib.buffer_getpos(id), position, `${what}: position`);
    assert.equal(lib.buffer_geterror(id), error, `${what}: error code`);
  }
  // While the error code is set, a read that would fit is refused too.
  lib.buffer_setpos(id, 3);
  lib.buffer_read_data(id, 1);
  lib.buffer_setpos(id, 0);
  assert.equal(lib.buffer_read_data(id, 1).length, 0, 'a read while the error code is set');
  assert.equal(lib.buffer_getpos(id), 0);
  assert.throws(() => lib.buffer_read_data(id, '1'), TypeError);
  lib.buffer_destroy(id);
  console.log(`node-${engine}: buffer_read_data gives every byte read in ${cases} contents, ` +
              `and ${refusals.length + 1} refusals as the library's`);
}

const [library] = process.argv.slice(2);
if (library === 'wasm') {
  bufkit.loadWasm().then((lib) => check(lib, 'wasm')).catch((error) => {
    console.error(`error: ${error.stack}`);
    process.exit(1);
  });
} else {
  check(bufkit.load(library), 'koffi');
}
