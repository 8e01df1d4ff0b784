// node bench/wasm_bench.mjs <native library | -> <wasm dist folder> [results.json]
// The wasm modules through loadWasm() from Node.js, the way a script calls them (texts
// copied in and out), each against a reference measured in the same run, interleaved (one
// timed batch of each in turn, round after round):
//   hex encode (buffer_read_hex) and decode (buffer_write_hex) of 64 KiB and 16 MiB against
//   Node's Buffer hex (toString('hex'), Buffer.from(text, 'hex'));
//   MD5 of 64 MiB in a buffer against Node's crypto;
//   typed calls (buffer_setpos, buffer_write_uint8, buffer_read_uint8) through the loader's
//   functions against the module's own exports, called directly;
// and, given a native library (koffi on NODE_PATH; bindings/check.sh installs it), the same
// hex and MD5 calls through the Node.js binding. Each figure is the median time of one
// call over the rounds; the JSON has the layout of Google Benchmark's, for
// tools/plot/plot_bench.py.
import { createHash } from 'node:crypto';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import { cpus } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [library, dist, json] = process.argv.slice(2);
const require = createRequire(import.meta.url);
const { loadWasm } = await import(pathToFileURL(path.resolve(dist, 'bufkit.mjs')).href);

const KiB = 1024;
const MiB = 1024 * KiB;
const ROUNDS = 15;

// The median time of one call of each contender, in ns: each round times a batch of
// `calls` calls of every contender in turn, after a warm-up round.
function interleaved(contenders, calls) {
  const times = contenders.map(() => []);
  for (let round = -1; round < ROUNDS; ++round) {
    contenders.forEach(([, run], k) => {
      const start = process.hrtime.bigint();
      for (let i = 0; i < calls; ++i) run();
      if (round >= 0) times[k].push(Number(process.hrtime.bigint() - start) / calls);
    });
  }
  return times.map((t) => t.sort((a, b) => a - b)[t.length >> 1]);
}

const engines = [
  ['wasm-baseline', await loadWasm({ simd: false })],
  ['wasm-simd128', await loadWasm({ simd: true })],
];
if (library && library !== '-') {
  const { load } = require(path.resolve(path.dirname(new URL(import.meta.url).pathname),
                                        '../bindings/node/bufkit.js'));
  engines.push(['native', load(library)]);
}

const results = [];  // [what, bytes, engine, ns]
function record(what, bytes, names, times) {
  names.forEach((name, k) => results.push([what, bytes, name, times[k]]));
}

function pattern(length) {
  const bytes = Buffer.alloc(length);
  for (let i = 0; i < length; ++i) bytes[i] = (i * 131 + 7) & 255;
  return bytes;
}

for (const size of [64 * KiB, 16 * MiB]) {
  const bytes = pattern(size);
  const hex = Buffer.from(bytes.toString('hex'));
  const hexString = hex.toString('latin1');
  const calls = size < MiB ? 200 : 1;
  const encoders = [['node', () => bytes.toString('hex')]];
  const decoders = [['node', () => Buffer.from(hexString, 'hex')]];
  for (const [name, bufkit] of engines) {
    const id = bufkit.buffer_create();
    bufkit.buffer_write_hex(id, hex);
    bufkit.buffer_setpos(id, 0);
    if (!Buffer.from(bufkit.buffer_read_hex(id, size)).equals(hex)) throw new Error(`${name}: hex differs`);
    encoders.push([name, () => {
      bufkit.buffer_setpos(id, 0);
      bufkit.buffer_read_hex(id, size);
    }]);
    decoders.push([name, () => {
      bufkit.buffer_setpos(id, 0);
      bufkit.buffer_write_hex(id, hex);
    }]);
  }
  record('HexEncode', size, encoders.map(([n]) => n), interleaved(encoders, calls));
  record('HexDecode', size, decoders.map(([n]) => n), interleaved(decoders, calls));
}

{
  const size = 64 * MiB;
  const content = pattern(size);
  const digesters = [['node', () => createHash('md5').update(content).digest('hex')]];
  const made = [];
  for (const [name, bufkit] of engines) {
    const id = bufkit.buffer_create();
    made.push(() => bufkit.buffer_destroy(id));
    bufkit.buffer_setlength(id, size);
    digesters.push([name, () => {
      bufkit.md5_begin();
      bufkit.md5_readbuffer(id);
      bufkit.md5_end();
      bufkit.md5_result();
    }]);
  }
  record('Md5', size, digesters.map(([n]) => n), interleaved(digesters, 1));
  for (const destroy of made) destroy();
}

// The module's own exports: the module loaded as bufkit-wasm.cjs loads it, without the
// functions around it.
function directExports(simd) {
  const module = { wasmBinary: fs.readFileSync(path.resolve(dist, simd ? 'bufkit-simd128.wasm' : 'bufkit.wasm')) };
  require(path.resolve(dist, 'bufkit-node.cjs'))(module);
  return module.asm;
}

{
  const CALLS = 1000;
  const typed = [];
  for (const [name, bufkit] of engines.filter(([engine]) => engine.startsWith('wasm'))) {
    const direct = directExports(name === 'wasm-simd128');
    for (const [kind, calls] of [['direct', direct], ['loader', bufkit]]) {
      const id = calls.buffer_create();
      typed.push([`${name}-${kind}`, () => {
        calls.buffer_setpos(id, 0);
        calls.buffer_write_uint8(id, 7);
        calls.buffer_setpos(id, 0);
        calls.buffer_read_uint8(id);
      }]);
    }
  }
  // Four calls a run: the figure is one call's time.
  record('TypedCall', 1, typed.map(([n]) => n), interleaved(typed, CALLS).map((t) => t / 4));
}

const reference = (what, bytes) => results.find((r) => r[0] === what && r[1] === bytes &&
                                                 (r[2] === 'node' || r[2].endsWith('-direct')));
console.log('median time of one call, interleaved; the ratio to Node\'s own (hex, MD5) or to the module\'s export (typed calls)');
for (const what of ['HexEncode', 'HexDecode', 'Md5', 'TypedCall']) {
  for (const bytes of [...new Set(results.filter((r) => r[0] === what).map((r) => r[1]))]) {
    const cells = results.filter((r) => r[0] === what && r[1] === bytes).map(([, , engine, time]) => {
      const base = what === 'TypedCall'
        ? results.find((r) => r[0] === what && r[2] === engine.replace('-loader', '-direct'))[3]
        : reference(what, bytes)[3];
      const shown = time >= 1e6 ? `${(time / 1e6).toFixed(2)} ms` : time >= 1e3 ? `${(time / 1e3).toFixed(1)} us` : `${time.toFixed(1)} ns`;
      return `${engine} ${shown} (${(time / base).toFixed(2)}x)`;
    });
    console.log(`${what}/${bytes}: ${cells.join(', ')}`);
  }
}
if (json) {
  const context = { date: new Date().toISOString(), host_name: 'node', executable: process.execPath,
                    node: process.version, num_cpus: cpus().length, cpu: cpus()[0]?.model };
  const benchmarks = results.map(([what, bytes, engine, time]) => {
    const name = `Node_${what}/${engine}/${bytes}`;
    return { name, run_name: name, run_type: 'iteration', iterations: ROUNDS, real_time: time,
             cpu_time: time, time_unit: 'ns', bytes_per_second: (bytes * 1e9) / time };
  });
  fs.writeFileSync(json, JSON.stringify({ context, benchmarks }, null, 1) + '\n');
}
