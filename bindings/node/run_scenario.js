// Runs the bindings' shared scenario (bindings/scenario/calls.txt, whose head describes it)
// through the Node.js binding and prints the transcript, which must equal the reference
// host's byte for byte.
//
//   node run_scenario.js LIBRARY SCENARIO SCRATCH_DIR
//   node run_scenario.js LIBRARY --declarations
//
// require('bufkit') is found through NODE_PATH or an installed package; LIBRARY - loads
// the library bundled with it.
'use strict';

const fs = require('fs');
const { load, declarations } = require('bufkit');

const bits = new DataView(new ArrayBuffer(8));

function fromBits(hex) {
  bits.setBigUint64(0, BigInt('0x' + hex));
  return bits.getFloat64(0);
}

const NUMBERS = {
  nan: fromBits('7ff8000000000000'), '-nan': fromBits('fff8000000000000'),
  inf: Infinity, '-inf': -Infinity,
};

function unescape(text) {
  const bytes = [];
  for (let i = 0; i < text.length; ++i) {
    if (text.startsWith('\\x', i)) {
      bytes.push(parseInt(text.substr(i + 2, 2), 16));
      i += 3;
    } else {
      bytes.push(text.charCodeAt(i));
    }
  }
  return Buffer.from(bytes);
}

function parse(token, scratch) {
  if (token.startsWith('"')) return unescape(token.slice(1, -1));
  if (token.startsWith('@')) return Buffer.concat([Buffer.from(scratch + '/'), unescape(token.slice(1))]);
  if (token in NUMBERS) return NUMBERS[token];
  if (token.startsWith('f64:')) return fromBits(token.slice(4));
  return Number(token);
}

function show(result) {
  if (Buffer.isBuffer(result)) {
    let text = '"';
    for (const byte of result) {
      const c = String.fromCharCode(byte);
      text += byte >= 0x21 && byte <= 0x7e && c !== '"' && c !== '\\' ? c : '\\x' + byte.toString(16).padStart(2, '0');
    }
    return text + '"';
  }
  if (Number.isNaN(result)) return 'nan';
  // Whole numbers up to 2^53 in decimal; everything else (-0 included) as its bits.
  if (Number.isInteger(result) && Math.abs(result) <= 2 ** 53 && !Object.is(result, -0)) return String(result);
  bits.setFloat64(0, result);
  return 'f64:' + bits.getBigUint64(0).toString(16).padStart(16, '0');
}

const [library, scenario, scratch] = process.argv.slice(2);
const bufkit = library === '-' ? load() : load(library);
const out = [];
if (scenario === '--declarations') {
  for (const d of declarations(bufkit)) out.push(`${d.name}(${d.arguments.join(', ')}) -> ${d.result}`);
} else {
  const lines = fs.readFileSync(scenario, 'latin1').split('\n');
  if (lines[lines.length - 1] === '') lines.pop();
  for (let line of lines) {
    line = line.replace(/\r$/, '');
    if (line === '' || line.startsWith('#')) {
      out.push(line);
      continue;
    }
    const [name, ...tokens] = line.split(/\s+/).filter((word) => word !== '');
    let result;
    try {
      result = show(bufkit[name](...tokens.map((token) => parse(token, scratch))));
    } catch (error) {
      if (!(error instanceof TypeError || error instanceof RangeError)) throw error;
      result = 'rejected';
    }
    out.push(`${line} -> ${result}`);
  }
}
process.stdout.write(Buffer.from(out.map((line) => line + '\n').join(''), 'latin1'));
