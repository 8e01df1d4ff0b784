// The playground page: runs the statements of the input box, the tour, or the
// percent-encoded statements of a #run= fragment (run as soon as the page is ready; #tour
// takes the tour at once) in the session of worker.mjs, so the page stays live while a
// script runs and Stop can end it. Each run's output comes under a separator naming it,
// and the view shows the start of the latest run.
const input = document.getElementById('input');
const output = document.getElementById('output');
const status = document.getElementById('status');
const copied = document.getElementById('copied');
const stopButton = document.getElementById('stop');
const buttons = ['run', 'tour', 'help', 'link'].map((id) => document.getElementById(id));
const [runButton, tourButton, helpButton, linkButton] = buttons;

// The files beside the page that `run` takes by name, put into the session's memory.
const FILES = ['tour.bk'];
// The most of one run's output the page keeps: a longer output is cut, with a note.
const SHOWN_LIMIT = 4 * 1024 * 1024;

let worker = null;
let files = {};
let running = null;  // the run in progress: { text, shown, left }
let runs = 0;
const waiting = [];  // runs asked for while another was in progress

function setState(state, text) {
  status.textContent = text;
  document.body.dataset.state = state;
}

// A new section of the output: a separator naming the run, then what it shows.
function startRun(title) {
  const section = document.createElement('div');
  section.className = 'run';
  const separator = document.createElement('div');
  separator.className = 'separator';
  separator.textContent = `\u2500\u2500 run ${++runs}: ${title}`;
  const text = document.createElement('pre');
  text.className = 'shown';
  section.append(separator, text);
  output.append(section);
  const run = { section, text, shown: 0, cut: 0, decoder: new TextDecoder(), pending: '', pinned: true };
  showStart(run);
  return run;
}

// The view stays at the start of the latest run as its output grows, until the reader
// scrolls it.
function showStart(run) {
  if (run.pinned) output.scrollTop = run.section.offsetTop - output.offsetTop;
}
for (const event of ['wheel', 'touchmove', 'keydown', 'mousedown']) {
  output.addEventListener(event, () => {
    if (running !== null) running.pinned = false;
  }, { passive: true });
}

function note(run, words) {
  const line = document.createElement('div');
  line.className = 'note';
  line.textContent = words;
  run.section.append(line);
}

// Output arrives in many pieces: they are joined and put on the page once a frame.
function flush(run) {
  if (run.pending === '') return;
  run.text.append(run.pending);
  run.pending = '';
  showStart(run);
}

function shown(run, bytes) {
  if (run.shown >= SHOWN_LIMIT) {
    run.cut += bytes.length;
    return;
  }
  const room = SHOWN_LIMIT - run.shown;
  const kept = bytes.length > room ? bytes.subarray(0, room) : bytes;
  run.cut += bytes.length - kept.length;
  run.shown += kept.length;
  // The session's output is UTF-8 (session.cc escapes what is not); a piece may end inside
  // a character only where the page cuts it.
  run.pending += run.decoder.decode(kept, { stream: true });
  if (!run.frame) {
    run.frame = requestAnimationFrame(() => {
      run.frame = 0;
      flush(run);
    });
  }
}

function finishRun(finished) {
  const run = running;
  running = null;
  flush(run);
  if (run.cut > 0) {
    note(run, `\u2026 ${run.cut} more bytes of output are not shown (the page keeps ${SHOWN_LIMIT} of a run)`);
  }
  if (finished) {
    note(run, 'the session has ended (exit): the next run starts a new one');
    restart();
    return;
  }
  idle();
}

function idle() {
  stopButton.hidden = true;
  if (waiting.length > 0) {
    const [title, script] = waiting.shift();
    run(title, script);
    return;
  }
  setState('ready', 'ready');
}

function run(title, script) {
  if (running !== null || worker === null || !worker.ready) {
    waiting.push([title, script]);
    return;
  }
  running = startRun(title);
  stopButton.hidden = false;
  setState('running', 'running\u2026');
  worker.postMessage({ script });
}

// A fresh session in a new worker: at the start, after exit, and after Stop.
function restart() {
  if (worker !== null) worker.terminate();
  worker = new Worker(new URL('worker.mjs', import.meta.url), { type: 'module' });
  worker.ready = false;
  const own = worker;
  worker.onmessage = ({ data }) => {
    if (own !== worker) return;
    if (data.ready) {
      worker.ready = true;
      worker.postMessage({ files });
      idle();
    } else if (data.shown) {
      if (running !== null) shown(running, data.shown);
    } else if (data.done) {
      finishRun(data.finished);
    }
  };
  worker.onerror = (event) => {
    event.preventDefault();
    failed(`the library did not load: ${event.message || 'the worker failed'}`);
  };
}

function failed(message) {
  const run = running ?? startRun('the page');
  running = null;
  note(run, `error: ${message}`);
  for (const button of buttons) button.disabled = true;
  stopButton.hidden = true;
  setState('failed', 'the library did not load');
}

stopButton.onclick = () => {
  if (running === null) return;
  const run = running;
  running = null;
  flush(run);
  note(run, 'stopped: that session has ended, and its buffers and variables with it; the next run starts a new one');
  waiting.length = 0;
  setState('starting', 'starting a new session\u2026');
  restart();
};

// Earlier scripts of the input box, recalled with Ctrl+Up and Ctrl+Down.
const scripts = [];
let recalled = 0;
let draft = '';  // the box's text before the first recall
function runInput() {
  const script = input.value;
  if (scripts[scripts.length - 1] !== script) scripts.push(script);
  recalled = scripts.length;
  run('the statements', script);
}
function recall(step) {
  const next = recalled + step;
  if (next < 0 || next > scripts.length) return;
  if (recalled === scripts.length) draft = input.value;
  recalled = next;
  input.value = next === scripts.length ? draft : scripts[next];
}

runButton.onclick = runInput;
helpButton.onclick = () => run('help', 'help');
input.addEventListener('keydown', (event) => {
  const control = event.ctrlKey || event.metaKey;
  if (event.key === 'Enter' && control) {
    event.preventDefault();
    runInput();
  } else if ((event.key === 'ArrowUp' || event.key === 'ArrowDown') && control) {
    event.preventDefault();
    recall(event.key === 'ArrowUp' ? -1 : 1);
  }
});
document.getElementById('clear').onclick = () => output.replaceChildren();

// The link carries the statements in its fragment; it is put in the address bar and
// copied, and the page says which of the two it managed.
linkButton.onclick = async () => {
  const link = new URL('#run=' + encodeURIComponent(input.value), location.href).href;
  window.history.replaceState(null, '', link);
  let done = false;
  try {
    await navigator.clipboard.writeText(link);
    done = true;
  } catch {
    const field = Object.assign(document.createElement('textarea'), { value: link });
    document.body.append(field);
    field.select();
    done = document.execCommand('copy');
    field.remove();
  }
  copied.textContent = done ? 'link copied' : 'link in the address bar: copy it from there';
  setTimeout(() => { copied.textContent = ''; }, 4000);
};

// The statements of a #run= fragment, or null with a message when it is not percent-encoding.
function fragmentScript(fragment) {
  try {
    return decodeURIComponent(fragment);
  } catch {
    const run = startRun('the link');
    note(run, 'error: the link\'s #run= part is not valid percent-encoding (a % must be ' +
              'followed by two hex digits, as %25 for % itself): nothing was run');
    return null;
  }
}

async function start() {
  const fetched = await Promise.all(FILES.map(async (name) => {
    const response = await fetch(new URL(name, import.meta.url));
    if (!response.ok) throw new Error(`cannot fetch ${name}: ${response.status}`);
    return [name, new Uint8Array(await response.arrayBuffer())];
  }));
  files = Object.fromEntries(fetched);
  const tour = new TextDecoder().decode(files['tour.bk']);
  tourButton.onclick = () => run('the tour', tour);
  for (const button of buttons) button.disabled = false;
  setState('starting', 'starting the session\u2026');
  restart();

  const fragment = location.hash.slice(1);
  if (fragment.startsWith('run=')) {
    const script = fragmentScript(fragment.slice(4));
    if (script !== null) {
      input.value = script;
      runInput();
    }
  } else if (fragment === 'tour') {
    run('the tour', tour);
  }
}

if (location.protocol !== 'file:') start().catch((error) => failed(String(error)));
