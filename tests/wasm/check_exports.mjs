// node check_exports.mjs <bufkit_exports.inc> <module.wasm>...
// Reads each module's type, import, function and export sections and checks that it exports
// exactly the listed functions, each with the listed parameters and result (a double is an
// f64, a text a 32-bit address), and besides them only the names emscripten's runtime and
// the loaders use.
import { readFileSync } from 'node:fs';

const RUNTIME = new Set(['memory', '__indirect_function_table', '__wasm_call_ctors',
  '__errno_location', 'malloc', 'free', 'strlen', 'bufkit_result_length', 'stackSave',
  'stackRestore', 'stackAlloc']);
const VALUE_TYPES = { 0x7f: 'i32', 0x7e: 'i64', 0x7d: 'f32', 0x7c: 'f64', 0x7b: 'v128' };

function listed(file) {
  const exports = new Map();
  for (const line of readFileSync(file, 'utf8').split('\n')) {
    const entry = /^BUFKIT_X\(([a-z0-9_]+), ([^,]+), \(([^)]*)\)/.exec(line);
    if (!entry) continue;
    const type = (c) => (c.includes('char') ? 'i32' : 'f64');
    const parameters = entry[3] === 'void' ? [] : entry[3].split(',').map(type);
    exports.set(entry[1], `(${parameters.join(' ')}) -> ${type(entry[2])}`);
  }
  return exports;
}

class Reader {
  constructor(bytes, at = 0) {
    this.bytes = bytes;
    this.at = at;
  }
  byte() { return this.bytes[this.at++]; }
  u32() {
    let value = 0;
    for (let shift = 0; ; shift += 7) {
      const b = this.byte();
      value += (b & 0x7f) * 2 ** shift;
      if ((b & 0x80) === 0) return value;
    }
  }
  name() {
    const length = this.u32();
    const text = Buffer.from(this.bytes.subarray(this.at, this.at + length)).toString('utf8');
    this.at += length;
    return text;
  }
  limits() {
    const flags = this.byte();
    this.u32();
    if (flags & 1) this.u32();
  }
}

// Each exported name with its kind and, for a function, its signature.
function moduleExports(bytes) {
  const magic = Buffer.from(bytes.subarray(0, 8)).toString('hex');
  if (magic !== '0061736d01000000') throw new Error('not a wasm module of version 1');
  const types = [], functions = [], exports = new Map();
  for (const r = new Reader(bytes, 8); r.at < bytes.length;) {
    const id = r.byte(), size = r.u32(), end = r.at + size;
    const s = new Reader(bytes, r.at);
    if (id === 1) {
      for (let n = s.u32(); n > 0; --n) {
        if (s.byte() !== 0x60) throw new Error('a type that is not a function type');
        const parameters = [], results = [];
        for (let k = s.u32(); k > 0; --k) parameters.push(VALUE_TYPES[s.byte()]);
        for (let k = s.u32(); k > 0; --k) results.push(VALUE_TYPES[s.byte()]);
        types.push(`(${parameters.join(' ')}) -> ${results.join(' ') || 'nothing'}`);
      }
    } else if (id === 2) {
      for (let n = s.u32(); n > 0; --n) {
        s.name();
        s.name();
        const kind = s.byte();
        if (kind === 0) functions.push(types[s.u32()]);
        else if (kind === 1) { s.byte(); s.limits(); }
        else if (kind === 2) s.limits();
        else { s.byte(); s.byte(); }
      }
    } else if (id === 3) {
      for (let n = s.u32(); n > 0; --n) functions.push(types[s.u32()]);
    } else if (id === 7) {
      for (let n = s.u32(); n > 0; --n) {
        const name = s.name(), kind = s.byte(), index = s.u32();
        exports.set(name, kind === 0 ? functions[index] : `kind ${kind}`);
      }
    }
    r.at = end;
  }
  return exports;
}

const [list, ...modules] = process.argv.slice(2);
const expected = listed(list);
let failed = false;
for (const file of modules) {
  const found = moduleExports(new Uint8Array(readFileSync(file)));
  const problems = [];
  for (const [name, signature] of expected) {
    if (!found.has(name)) problems.push(`${name} is not exported`);
    else if (found.get(name) !== signature) {
      problems.push(`${name} is ${found.get(name)}, not ${signature}`);
    }
  }
  for (const name of found.keys()) {
    if (!expected.has(name) && !RUNTIME.has(name)) problems.push(`${name} is exported too`);
  }
  if (problems.length > 0) {
    failed = true;
    console.log(`${file}:\n  ${problems.join('\n  ')}`);
  } else {
    console.log(`${file}: the ${expected.size} listed exports with their types, and the runtime's`);
  }
}
if (expected.size !== 49) {
  console.log(`the list names ${expected.size} exports, not 49`);
  failed = true;
}
process.exit(failed ? 1 : 0);
