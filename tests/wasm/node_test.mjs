// node node_test.mjs <dist folder>
// The shipped modules through bufkit.mjs in Node.js: both hex coders against Node's own hex
// at every length and alignment of the result, the host's real files (relative and absolute
// paths, the safe save's promises, refused targets, pipes without a partner, names too long,
// sparse files past 2 GiB, paths that are not UTF-8), a freshly loaded module's state, and
// the host's process left alone.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const dist = path.resolve(process.argv[2]);
const handlersBefore = ['uncaughtException', 'unhandledRejection'].map((e) => process.listenerCount(e));
const { loadWasm, engineHasSimd } = await import(pathToFileURL(path.join(dist, 'bufkit.mjs')).href);
const text = (s) => Buffer.from(s);
let failures = 0;

function check(title, body) {
  try {
    body();
    console.log(`${title}: ok`);
  } catch (error) {
    ++failures;
    console.log(`error: ${title}: ${error.message}`);
  }
}

assert.ok(engineHasSimd(), 'Node.js 20 validates SIMD128 code');
const modules = [await loadWasm({ simd: false }), await loadWasm({ simd: true }), await loadWasm()];
assert.deepEqual(modules.map((m) => m.module), ['baseline', 'simd128', 'simd128']);

for (const bufkit of modules.slice(0, 2)) {
  check(`${bufkit.module}: a fresh module's digest is 32 zeros and its first id 1`, () => {
    assert.equal(bufkit.md5_result().toString(), '0'.repeat(32));
    assert.equal(bufkit.buffer_create(), 1);
    bufkit.buffer_destroy(1);
  });
  check(`${bufkit.module}: hex of every length up to 300 and every character pair, as Node's`, () => {
    const id = bufkit.buffer_create();
    const bytes = Buffer.alloc(300);
    for (let i = 0; i < bytes.length; ++i) bytes[i] = (i * 167 + 13) & 255;
    for (let n = 0; n <= 300; ++n) {
      const hex = bytes.subarray(0, n).toString('hex');
      bufkit.buffer_clear(id);
      bufkit.buffer_write_hex(id, text(hex.toUpperCase()));
      bufkit.buffer_setpos(id, 0);
      assert.equal(bufkit.buffer_read_hex(id, n).toString(), hex, `length ${n}`);
      // Sources at every offset within a vector.
      bufkit.buffer_setpos(id, n % 16);
      assert.equal(bufkit.buffer_read_hex(id, n - (n % 16)).toString(), hex.slice(2 * (n % 16)),
                   `length ${n} from ${n % 16}`);
    }
    const everyPair = [];
    for (let c = 0; c < 256; ++c) if (c !== 0) everyPair.push(c, 0x61, 0x41, c);
    bufkit.buffer_clear(id);
    bufkit.buffer_write_hex(id, Buffer.from(everyPair));
    const nibble = (c) => (c >= 48 && c <= 57 ? c - 48 : (c | 32) >= 97 && (c | 32) <= 102 ? (c | 32) - 87 : 0);
    const expected = [];
    for (let i = 0; i < everyPair.length; i += 2) expected.push(nibble(everyPair[i]) * 16 + nibble(everyPair[i + 1]));
    bufkit.buffer_setpos(id, 0);
    assert.equal(bufkit.buffer_read_hex(id, expected.length).toString(), Buffer.from(expected).toString('hex'));
    bufkit.buffer_destroy(id);
  });
}

check('bufkit-wasm.cjs loads a module synchronously, for CommonJS hosts', () => {
  const { loadWasmSync } = createRequire(import.meta.url)(path.join(dist, 'bufkit-wasm.cjs'));
  const now = loadWasmSync({ simd: false });
  assert.equal(now.module, 'baseline');
  const id = now.buffer_create();
  now.buffer_write_hex(id, text('61ff'));
  assert.deepEqual(now.buffer_tostring(id), Buffer.from([0x61, 0xff]));
});

const bufkit = modules[2];
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'bufkit-wasm-'));
const here = process.cwd();
process.chdir(work);
const id = bufkit.buffer_create();
bufkit.buffer_write_data(id, text('new content'));
const save = (p) => bufkit.buffer_writetofile(id, typeof p === 'string' ? text(p) : p);

check('relative and absolute paths reach the host\'s files', () => {
  assert.equal(save('relative.bin'), 1);
  assert.equal(fs.readFileSync('relative.bin', 'utf8'), 'new content');
  assert.equal(save(path.join(work, 'absolute.bin')), 1);
  assert.equal(fs.readFileSync('absolute.bin', 'utf8'), 'new content');
  const other = bufkit.buffer_create();
  assert.equal(bufkit.buffer_readfromfile(other, text(path.join(work, 'relative.bin'))), 1);
  assert.equal(bufkit.buffer_tostring(other).toString(), 'new content');
  bufkit.md5_begin();
  assert.equal(bufkit.md5_readfile(text('absolute.bin')), 1);
  bufkit.md5_end();
  assert.equal(bufkit.md5_result().toString(),
               createHash('md5').update('new content').digest('hex'));
  bufkit.buffer_destroy(other);
});

check('a save replaces a file, keeping its permission bits, and leaves no temporary file', () => {
  fs.writeFileSync('kept', 'old');
  fs.chmodSync('kept', 0o640);
  assert.equal(save('kept'), 1);
  assert.equal(fs.readFileSync('kept', 'utf8'), 'new content');
  assert.equal(fs.statSync('kept').mode & 0o777, 0o640);
  assert.deepEqual(fs.readdirSync('.').filter((n) => n.includes('.bufkit-')), []);
});

// The module cannot ask where an opened file lies, so it refuses to save through a link
// rather than rebuild a path from the link's text.
check('a save through a symbolic link answers 0 and changes neither the link nor its file', () => {
  fs.writeFileSync('target', 'old');
  fs.symlinkSync('target', 'link');
  assert.equal(save('link'), 0);
  assert.ok(fs.lstatSync('link').isSymbolicLink());
  assert.equal(fs.readFileSync('target', 'utf8'), 'old');
  fs.symlinkSync('nothing-here', 'dangling');
  assert.equal(save('dangling'), 0);
  assert.ok(!fs.existsSync('nothing-here'));
});

check('refused targets: a folder, a missing folder, a full device; a device written in place', () => {
  fs.mkdirSync('folder');
  assert.equal(save('folder'), 0);
  assert.equal(save('no-such-folder/x.bin'), 0);
  assert.equal(save('/dev/full'), 0);
  assert.equal(save('/dev/null'), 1);
});

check('a UTF-8 name is the file of that name; a name that is not UTF-8 names no file', () => {
  assert.equal(save('caf\u00e9.bin'), 1);
  assert.equal(fs.readFileSync('caf\u00e9.bin', 'utf8'), 'new content');
  const before = fs.readdirSync('.').sort();
  const latin1 = Buffer.from([0x63, 0x61, 0x66, 0xe9, 0x2e, 0x62]);
  assert.equal(save(latin1), 0);
  assert.deepEqual(fs.readdirSync('.').sort(), before);
  const other = bufkit.buffer_create();
  bufkit.buffer_write_data(other, text('x'));
  assert.equal(bufkit.buffer_readfromfile(other, latin1), 0);
  assert.equal(bufkit.buffer_getlength(other), 0);  // emptied, as for any failed load
  assert.equal(bufkit.md5_readfile(latin1), 0);
  bufkit.buffer_destroy(other);
});

check('a pipe without a partner is refused at once, and a name too long for the system names no file', () => {
  execFileSync('mkfifo', ['pipe']);
  const other = bufkit.buffer_create();
  bufkit.buffer_write_data(other, text('x'));
  assert.equal(bufkit.buffer_readfromfile(other, text('pipe')), 0);
  assert.equal(bufkit.buffer_getlength(other), 0);
  assert.equal(bufkit.md5_readfile(text('pipe')), 0);
  assert.equal(save('pipe'), 0);
  bufkit.buffer_destroy(other);
  const before = fs.readdirSync('.').sort();
  assert.equal(save('n'.repeat(300)), 0);  // not a file named by its first 255 characters
  assert.deepEqual(fs.readdirSync('.').sort(), before);
});

check('the names of the process\'s own descriptors fail, and nothing reaches its output', () => {
  // In a process of its own, whose output is read back whole.
  const child = `
    const bufkit = require(${JSON.stringify(path.join(dist, 'bufkit-wasm.cjs'))}).loadWasmSync();
    const id = bufkit.buffer_create();
    bufkit.buffer_write_hex(id, Buffer.from('41ff0a42'));
    const results = ['/dev/stdout', '/dev/fd/1', '/proc/self/fd/1', '/dev/stderr', '/dev/fd/2']
      .map((name) => bufkit.buffer_writetofile(id, Buffer.from(name)));
    results.push(bufkit.buffer_readfromfile(id, Buffer.from('/dev/stdin')));
    require('fs').writeFileSync('results', results.join(' '));`;
  const run = spawnSync(process.execPath, ['-e', child], { input: 'typed', encoding: 'latin1' });
  assert.equal(run.status, 0, run.stderr);
  assert.equal(run.stdout + run.stderr, '');
  assert.equal(fs.readFileSync('results', 'utf8'), '0 0 0 0 0 0');
});

check('files of 2 GiB and more are refused, and the buffer is emptied', () => {
  for (const size of [2 ** 31, 2 ** 32 + 10]) {
    fs.writeFileSync('sparse', '');
    fs.truncateSync('sparse', size);
    const other = bufkit.buffer_create();
    bufkit.buffer_write_data(other, text('x'));
    assert.equal(bufkit.buffer_readfromfile(other, text('sparse')), 0, `size ${size}`);
    assert.equal(bufkit.buffer_getlength(other), 0);
    bufkit.buffer_destroy(other);
  }
  fs.unlinkSync('sparse');
});

check('a buffer of 256 MiB grows the module\'s memory and stays whole', () => {
  const big = bufkit.buffer_create();
  assert.equal(bufkit.buffer_setlength(big, 256 * 1024 * 1024), 1);
  bufkit.buffer_setpos(big, 256 * 1024 * 1024 - 2);
  bufkit.buffer_write_hex(big, text('abcd'));
  bufkit.buffer_setpos(big, 256 * 1024 * 1024 - 2);
  assert.equal(bufkit.buffer_read_hex(big, 2).toString(), 'abcd');
  assert.equal(bufkit.buffer_geterror(big), 0);
  bufkit.buffer_destroy(big);
});

check('texts of the wrong kind are refused before they reach the library', () => {
  assert.throws(() => bufkit.buffer_write_data(id, 'a string'), TypeError);
  assert.throws(() => bufkit.buffer_setpos(id, '0'), TypeError);
  assert.throws(() => bufkit.buffer_write_data(id, text('a\0b')), RangeError);
  assert.throws(() => bufkit.buffer_create(1), TypeError);
});

check('the host\'s process keeps its own handlers', () => {
  assert.deepEqual(['uncaughtException', 'unhandledRejection'].map((e) => process.listenerCount(e)),
                   handlersBefore);
});

process.chdir(here);
fs.rmSync(work, { recursive: true, force: true });
process.exit(failures === 0 ? 0 : 1);
