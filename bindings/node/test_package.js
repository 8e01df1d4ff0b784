// node test_package.js LIBRARY: the Node.js binding as a Node.js user meets it, over the
// native library at LIBRARY and the package's wasm build where it has one: every function
// named after its export; a file's path taken as a string, encoded as UTF-8, as a Buffer
// holding the same bytes, and a string refused where any other text goes.
'use strict';

const assert = require('assert/strict');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const bufkit = require('bufkit');
const EXPORTS = require('bufkit/exports.js');

function check(lib, engine, folder) {
  for (const [name] of EXPORTS) assert.equal(lib[name].name, name);
  const file = path.join(folder, `${engine}-café.bin`);
  const data = Buffer.from('paths\xff', 'latin1');
  const id = lib.buffer_create();
  lib.buffer_write_data(id, data);
  assert.equal(lib.buffer_writetofile(id, file), 1, 'save through a string');
  assert.deepEqual(fs.readFileSync(file), data, 'the file named by the UTF-8 bytes');
  for (const form of [file, Buffer.from(file, 'utf8')]) {
    const other = lib.buffer_create();
    assert.equal(lib.buffer_readfromfile(other, form), 1, `load through a ${typeof form}`);
    assert.deepEqual(lib.buffer_tostring(other), data);
    lib.buffer_destroy(other);
    lib.md5_begin();
    assert.equal(lib.md5_readfile(form), 1, `md5_readfile through a ${typeof form}`);
    lib.md5_end();
    assert.equal(lib.md5_result().toString(), crypto.createHash('md5').update(data).digest('hex'));
  }
  assert.throws(() => lib.buffer_write_data(id, 'text'), TypeError, 'a string where bytes go');
  assert.throws(() => lib.buffer_writetofile(id, 42), TypeError, 'a number where a path goes');
  assert.throws(() => lib.md5_readfile('a\0b'), RangeError);
  lib.buffer_destroy(id);
  console.log(`node-${engine}: ${EXPORTS.length} named functions, and a file's path as a UTF-8 string`);
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bufkit-package-'));
(async () => {
  check(bufkit.load(process.argv[2]), 'koffi', folder);
  let wasm = null;
  try {
    wasm = await bufkit.loadWasm();
  } catch (missing) {
    console.log(`skipped: the wasm build's paths (${missing.message})`);
  }
  if (wasm !== null) check(wasm, 'wasm', folder);
})().catch((error) => {
  console.error(`error: ${error.stack}`);
  process.exitCode = 1;
}).finally(() => fs.rmSync(folder, { recursive: true, force: true }));
