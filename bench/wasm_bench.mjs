// node bench/wasm_bench.mjs <native library> <wasm dist folder> [results.json]
// The wasm modules side by side with the native library, both called from Node.js the way
// a script calls them (through koffi for the native library, bufkit.mjs for wasm; texts are
// copied in and out by both): MD5 of 64 MiB in a buffer, and hex encode (buffer_read_hex)
// and decode (buffer_write_hex) of 64 KiB. Each figure is the median of many timed runs;
// the JSON has the layout of Google Benchmark's, for tools/plot/plot_bench.py. koffi must be
// on NODE_PATH (bindings/check.sh installs it into the build folder).
import { createRequire } from 'node:module';
import { writeFileSync } from 'node:fs';
import { cpus } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [library, dist, json] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const { load } = require(path.resolve(path.dirname(new URL(import.meta.url).pathname),
                                      '../bindings/node/bufkit.js'));
const { loadWasm } = await import(pathToFileURL(path.resolve(dist, 'bufkit.mjs')).href);

const MD5_BYTES = 64 * 1024 * 1024;
const HEX_BYTES = 64 * 1024;

// The median time of `run` in nanoseconds, after a warm-up, over at least `runs` runs and
// half a second.
function median(run, runs) {
  for (let i = 0; i < Math.max(2, runs / 10); ++i) run();
  const times = [];
  const until = process.hrtime.bigint() + 500000000n;
  while (times.length < runs || process.hrtime.bigint() < until) {
    const start = process.hrtime.bigint();
    run();
    times.push(Number(process.hrtime.bigint() - start));
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

// One engine's figures: { md5, encode, decode } in ns.
function measure(bufkit) {
  const big = bufkit.buffer_create();
  bufkit.buffer_setlength(big, MD5_BYTES);
  const md5 = median(() => {
    bufkit.md5_begin();
    bufkit.md5_readbuffer(big);
    bufkit.md5_end();
    bufkit.md5_result();
  }, 9);
  bufkit.buffer_destroy(big);

  const small = bufkit.buffer_create();
  const bytes = Buffer.alloc(HEX_BYTES);
  for (let i = 0; i < HEX_BYTES; ++i) bytes[i] = (i * 131 + 7) & 255;
  bufkit.buffer_write_hex(small, Buffer.from(bytes.toString('hex')));
  let text;
  const encode = median(() => {
    bufkit.buffer_setpos(small, 0);
    text = bufkit.buffer_read_hex(small, HEX_BYTES);
  }, 2000);
  if (!Buffer.from(text).equals(Buffer.from(bytes.toString('hex')))) throw new Error('hex differs');
  const decode = median(() => {
    bufkit.buffer_setpos(small, 0);
    bufkit.buffer_write_hex(small, text);
  }, 2000);
  bufkit.buffer_destroy(small);
  return { md5, encode, decode };
}

const engines = [
  ['native', load(library)],
  ['wasm-baseline', await loadWasm({ simd: false })],
  ['wasm-simd128', await loadWasm({ simd: true })],
];
const SIZES = { md5: MD5_BYTES, encode: HEX_BYTES, decode: HEX_BYTES };
const NAMES = { md5: 'Node_Md5', encode: 'Node_HexEncode', decode: 'Node_HexDecode' };
const results = {};
const benchmarks = [];
for (const [engine, bufkit] of engines) {
  results[engine] = measure(bufkit);
  for (const [what, time] of Object.entries(results[engine])) {
    const name = `${NAMES[what]}/${engine}/${SIZES[what]}`;
    benchmarks.push({
      name, run_name: name, run_type: 'iteration', iterations: 1, real_time: time,
      cpu_time: time, time_unit: 'ns', bytes_per_second: (SIZES[what] * 1e9) / time,
    });
  }
}

console.log('median time per call, and the ratio to the native library');
for (const what of ['md5', 'encode', 'decode']) {
  const native = results.native[what];
  const cells = engines.map(([engine]) => {
    const time = results[engine][what];
    const rate = (SIZES[what] / time) * 1e3;  // MB/s
    return `${engine} ${(time / 1e3).toFixed(1)} us (${rate.toFixed(0)} MB/s, ${(time / native).toFixed(2)}x)`;
  });
  console.log(`${NAMES[what]}/${SIZES[what]}: ${cells.join(', ')}`);
}
if (json) {
  const context = { date: new Date().toISOString(), host_name: 'node', executable: process.execPath,
                    node: process.version, num_cpus: cpus().length, cpu: cpus()[0]?.model };
  writeFileSync(json, JSON.stringify({ context, benchmarks }, null, 1) + '\n');
}
