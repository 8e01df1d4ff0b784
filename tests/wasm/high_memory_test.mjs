// node high_memory_test.mjs <dist folder> [<native library>]
// Saves, loads and md5_readfile through the shipped Node.js module with a buffer's storage
// placed above 2 GiB of the module's memory, then within 96 MiB of its 4 GiB end, against
// the native library's answers to the same calls: from the library itself, through the
// Node.js binding (koffi on NODE_PATH), when one is given; else from what the native
// library answers by its interface (1 for each call, the bytes and digest of the content).
//
// The storage is placed by filler buffers made first: the module's allocator takes a fresh
// module's blocks one after the other, so a buffer made after 2 GiB of fillers lies above
// 2 GiB, and one made where only the top of memory is free, near the end. Each placement
// needs the module's memory touched up to it: each module runs in a process of its own,
// which holds about 4.3 GB at its peak.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const [dist, nativeLibrary] = process.argv.slice(2);
const { loadWasm } = await import(pathToFileURL(path.resolve(dist, 'bufkit.mjs')).href);
const MB = 1e6;
const CONTENT_BYTES = 10 * MB;
const content = Buffer.alloc(CONTENT_BYTES);
for (let i = 0; i < content.length; ++i) content[i] = 1 + ((i * 131 + (i >> 12)) % 255);
const digest = (bytes) => createHash('md5').update(bytes).digest('hex');

// The calls whose results are compared: a save, a load into another buffer, a digest of
// the file, each with what it left behind.
function scenario(bufkit, folder) {
  const file = Buffer.from(path.join(folder, 'content.bin'));
  const saved = bufkit.buffer_create();
  const loaded = bufkit.buffer_create();
  const results = {};
  results.write = bufkit.buffer_write_data(saved, content);
  results.save = bufkit.buffer_writetofile(saved, file);
  const written = fs.existsSync(file.toString());
  results.file = written ? digest(fs.readFileSync(file.toString())) : 'no file';
  bufkit.buffer_write_data(loaded, Buffer.from('old'));
  results.load = bufkit.buffer_readfromfile(loaded, file);
  results.loadError = bufkit.buffer_geterror(loaded);
  results.loadLength = bufkit.buffer_getlength(loaded);
  bufkit.md5_begin();
  bufkit.md5_readbuffer(loaded);
  bufkit.md5_end();
  results.loadedDigest = bufkit.md5_result().toString();
  bufkit.md5_begin();
  results.digestFile = bufkit.md5_readfile(file);
  bufkit.md5_end();
  results.fileDigest = bufkit.md5_result().toString();
  bufkit.buffer_destroy(saved);
  bufkit.buffer_destroy(loaded);
  if (written) fs.unlinkSync(file.toString());
  return results;
}

function nativeAnswers(folder) {
  let load;
  try {
    ({ load } = createRequire(import.meta.url)(path.resolve(
        path.dirname(new URL(import.meta.url).pathname), '../../bindings/node/bufkit.js')));
    if (!nativeLibrary || !fs.existsSync(nativeLibrary)) throw new Error(`no library at ${nativeLibrary}`);
    const answers = scenario(load(nativeLibrary), folder);
    console.log(`native answers from ${path.basename(nativeLibrary)} through the Node.js binding`);
    return answers;
  } catch (error) {
    console.log(`skipped: the native library's own answers (${error.message.split('\n')[0]}; ` +
                'the release preset builds the library, bindings/check.sh installs koffi): ' +
                'compared with its answers by its interface');
    const whole = digest(content);
    return { write: 1, save: 1, file: whole, load: 1, loadError: 0, loadLength: CONTENT_BYTES,
             loadedDigest: whole, digestFile: 1, fileDigest: whole };
  }
}

// A filler of `mib` MiB of storage (a buffer's block is the power of two above its length),
// or null when the module has no room for it.
function filler(bufkit, mib) {
  const id = bufkit.buffer_create();
  if (bufkit.buffer_setlength(id, mib * 2 ** 20 - 1) === 1) return id;
  bufkit.buffer_destroy(id);
  return null;
}

// One module's scenario at each placement, in a process of its own, so that one module's
// memory is held at a time: the results by placement, as JSON on standard output.
async function placedResults(simd, folder) {
  const bufkit = await loadWasm({ simd });
  const results = {};
  for (let i = 0; i < 8; ++i) assert.notEqual(filler(bufkit, 256), null, 'no room for 2 GiB');
  results['above 2 GiB'] = scenario(bufkit, folder);
  // Full to within 32 MiB, then the top 64 MiB of fillers freed: the only room left, for
  // the scenario's 42 MiB (the content's copy, the saved and the loaded buffers), lies in
  // the last 96 MiB.
  while (filler(bufkit, 256) !== null);
  const top = [];
  for (let id; (id = filler(bufkit, 32)) !== null;) top.push(id);
  assert.ok(top.length >= 2, 'fewer than 64 MiB of 32 MiB fillers fit below the end');
  for (const id of top.slice(-2)) bufkit.buffer_destroy(id);
  results['within 96 MiB of the 4 GiB end'] = scenario(bufkit, folder);
  return results;
}

if (process.argv[4] === '--module') {
  process.stdout.write(JSON.stringify(await placedResults(process.argv[5] === 'simd128', process.argv[6])));
  process.exit(0);
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'bufkit-high-memory-'));
let failures = 0;
try {
  const expected = nativeAnswers(folder);
  for (const module of ['baseline', 'simd128']) {
    const run = spawnSync(process.execPath, [fileURLToPath(import.meta.url), dist, nativeLibrary ?? '',
                                             '--module', module, folder], { encoding: 'utf8' });
    if (run.status !== 0) {
      ++failures;
      console.log(`error: ${module}: the run failed (${run.status}): ${run.stderr}`);
      continue;
    }
    for (const [where, results] of Object.entries(JSON.parse(run.stdout))) {
      try {
        assert.deepEqual(results, expected);
        console.log(`${module}: storage ${where}: the save, the load and the file's digest answer as native`);
      } catch (error) {
        ++failures;
        console.log(`error: ${module}: storage ${where}: ${error.message}`);
      }
    }
  }
} finally {
  fs.rmSync(folder, { recursive: true, force: true });
}
process.exit(failures === 0 ? 0 : 1);
