// node playground_test.mjs <chromium> <dist folder> <screenshot folder>
// The playground page in headless Chromium, driven as a person uses it (puppeteer-core on
// NODE_PATH): opened from file:// it says how to serve it; served, it takes the tour and
// runs the console's golden scripts from #run= as the native console prints them, runs
// statements of 1.5 MB and 6 MB, reports a malformed link and stays usable, stops a long
// hexdump while the page stays live, starts a new session after exit, recalls earlier
// scripts, puts a separator naming each run and shows the latest run from its start,
// copies the link, shows bytes that are not UTF-8 as the console's escapes, and keeps a
// hexdump row on one line at phone width.
// Screenshots at 1280x900 and 390x844 land in the screenshot folder, for a person to look at.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [chromium, dist, shots] = process.argv.slice(2);
const source = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
let puppeteer;
try {
  puppeteer = createRequire(import.meta.url)('puppeteer-core');
} catch {
  console.log('skipped: the playground in Chromium (needs puppeteer-core on NODE_PATH, which .ci/run installs)');
  process.exit(0);
}

const TYPES = { '.mjs': 'text/javascript', '.html': 'text/html; charset=utf-8',
                '.wasm': 'application/wasm', '.bk': 'text/plain; charset=utf-8' };
const page_folder = path.resolve(dist, 'playground');
const server = http.createServer((request, response) => {
  const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '');
  const file = path.join(page_folder, name || 'index.html');
  if (!file.startsWith(page_folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404).end();
    return;
  }
  response.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const base = `http://127.0.0.1:${server.address().port}/`;

const browser = await puppeteer.launch({
  executablePath: chromium, headless: true,
  args: ['--disable-gpu', '--no-first-run', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])],
});
let failures = 0;

async function check(title, body) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  try {
    await body(page);
    console.log(`${title}: ok`);
  } catch (error) {
    ++failures;
    console.log(`error: ${title}: ${error.message}`);
  } finally {
    await page.close();
  }
}

const ready = (page, timeout = 60000) =>
  page.waitForFunction(() => document.body.dataset.state === 'ready', { timeout });
// Each run's output: its separator, what it showed, and its notes.
const runs = (page) => page.$$eval('#output .run', (sections) => sections.map((s) => ({
  separator: s.querySelector('.separator').textContent,
  shown: s.querySelector('pre.shown').textContent,
  notes: [...s.querySelectorAll('.note')].map((n) => n.textContent),
})));
const lastShown = async (page) => (await runs(page)).at(-1).shown;
async function runStatements(page, script) {
  await page.$eval('#input', (box, text) => { box.value = text; }, script);
  await page.click('#run');
  await page.waitForFunction(() => document.body.dataset.state === 'running' ||
                                   document.body.dataset.state === 'ready');
  await ready(page);
}

function golden(name) {
  const text = fs.readFileSync(path.join(source, 'tests', 'console', `${name}.out`), 'utf8');
  return text.slice(0, text.lastIndexOf('[exit '));
}
const fragment = (script) => '#run=' + encodeURIComponent(script);

await check('from file:// the page says how to serve it', async (page) => {
  await page.goto(pathToFileURL(path.join(page_folder, 'index.html')).href);
  const notice = await page.$eval('#notice', (n) => (n.hidden ? '' : n.textContent));
  assert.match(notice, /python3 -m http\.server 8000/);
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'needs-server');
});

await check('the tour shows what the native console prints', async (page) => {
  await page.goto(base + '#tour');
  await ready(page);
  assert.equal(await lastShown(page), golden('tour'));
});

for (const name of ['results', 'errors']) {
  await check(`${name}.bk from #run= shows what the native console prints`, async (page) => {
    const script = fs.readFileSync(path.join(source, 'tests', 'console', `${name}.bk`), 'utf8');
    await page.goto(base + fragment(script));
    await ready(page);
    assert.equal(await lastShown(page), golden(name).replaceAll(`${name}.bk:`, 'input:'));
  });
}

await check('run takes the tour beside the page; help names the page\'s keys', async (page) => {
  await page.goto(base);
  await ready(page);
  await runStatements(page, 'run "tour.bk"');
  assert.equal(await lastShown(page), golden('tour'));
  await runStatements(page, 'help\nhelp grammar');
  const help = await lastShown(page);
  assert.match(help, /Ctrl\+Up/);
  assert.match(help, /Stop/);
  assert.doesNotMatch(help, /Ctrl-D|Tab completes|Ctrl-C/);
});

await check('a malformed link gets its own message, and the page stays usable', async (page) => {
  await page.goto(base + '#run=print%20%22100%%22');
  await ready(page);
  const [first] = await runs(page);
  assert.match(first.notes.join(' '), /not valid percent-encoding/);
  assert.doesNotMatch(await page.$eval('#status', (s) => s.textContent), /did not load/);
  await runStatements(page, 'print "100%"');
  assert.equal(await lastShown(page), '100%\n');
});

await check('statements of 1.5 MB and 6 MB run', async (page) => {
  await page.goto(base);
  await ready(page);
  for (const size of [1.5e6, 6e6]) {
    const text = 'ab\u00e9'.repeat(size / 4);  // 4 bytes of UTF-8 a repeat
    const bytes = Buffer.from(text);
    await runStatements(page, `id = buffer_create()\nn = buffer_write_string(id, "${text}")\n` +
                              `print buffer_getlength(id), md5_of("${text}")`);
    assert.equal(await lastShown(page), `id = 1\nn = 1\n${bytes.length + 1} ` +
                 `${createHash('md5').update(bytes).digest('hex')}\n`);
    await runStatements(page, 'buffer_destroy(id)');
  }
});

await check('a long hexdump can be stopped, the page stays live, and a new session follows', async (page) => {
  await page.goto(base);
  await ready(page);
  await page.$eval('#input', (box) => {
    box.value = 'id = buffer_create()\nbuffer_setlength(id, 16777216)\nhexdump(id, 0, -1)';
  });
  await page.click('#run');
  await page.waitForFunction(() => (document.querySelector('#output .run:last-child pre')?.textContent.length ?? 0) > 1000);
  // The page answers at once while the dump runs.
  const started = Date.now();
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
  assert.ok(Date.now() - started < 1000, 'the page did not answer within a second');
  assert.equal(await page.evaluate(() => document.body.dataset.state), 'running');
  await page.click('#stop');
  await ready(page, 20000);
  const stopped = (await runs(page)).at(-1);
  assert.match(stopped.notes.join(' '), /stopped/);
  await runStatements(page, 'buffer_exists(1)');
  assert.equal(await lastShown(page), 'buffer_exists(1) -> 0\n');
});

await check('exit ends the session, and the next run starts a new one', async (page) => {
  await page.goto(base);
  await ready(page);
  await runStatements(page, 'id = buffer_create()\nexit\nprint "not run"');
  const ended = (await runs(page)).at(-1);
  assert.equal(ended.shown, 'id = 1\n');
  assert.match(ended.notes.join(' '), /session has ended/);
  await runStatements(page, 'buffer_exists(1)');
  assert.equal(await lastShown(page), 'buffer_exists(1) -> 0\n');
  await page.click('#clear');
  assert.equal(await page.$$eval('#output .run', (r) => r.length), 0);
});

await check('Ctrl+Up and Ctrl+Down recall earlier scripts', async (page) => {
  await page.goto(base);
  await ready(page);
  await runStatements(page, 'print 1');
  await runStatements(page, 'print 2');
  await page.$eval('#input', (box) => { box.value = 'draft'; });
  await page.focus('#input');
  const value = () => page.$eval('#input', (box) => box.value);
  const press = async (key) => {
    await page.keyboard.down('Control');
    await page.keyboard.press(key);
    await page.keyboard.up('Control');
  };
  await press('ArrowUp');
  assert.equal(await value(), 'print 2');
  await press('ArrowUp');
  assert.equal(await value(), 'print 1');
  await press('ArrowUp');
  assert.equal(await value(), 'print 1');
  await press('ArrowDown');
  await press('ArrowDown');
  assert.equal(await value(), 'draft');
});

await check('each run starts under a separator naming it, and the view shows its start', async (page) => {
  await page.goto(base);
  await ready(page);
  await runStatements(page, 'help');
  await page.click('#tour');
  await ready(page);
  const shown = await runs(page);
  assert.deepEqual(shown.map((r) => r.separator), ['\u2500\u2500 run 1: the statements',
                                                   '\u2500\u2500 run 2: the tour']);
  const view = await page.$eval('#output', (box) => {
    const last = box.querySelector('.run:last-child');
    return { top: box.scrollTop, start: last.offsetTop - box.offsetTop, height: box.scrollHeight, seen: box.clientHeight };
  });
  assert.ok(view.height > view.seen, 'the output fits its box: nothing to scroll');
  assert.equal(view.top, view.start);
});

await check('the link button copies the link and says so', async (page) => {
  await browser.defaultBrowserContext().overridePermissions(base, ['clipboard-read', 'clipboard-write']);
  await page.goto(base);
  await ready(page);
  await page.$eval('#input', (box) => { box.value = 'print "100%"'; });
  await page.click('#link');
  await page.waitForFunction(() => document.getElementById('copied').textContent !== '');
  assert.equal(await page.$eval('#copied', (c) => c.textContent), 'link copied');
  const link = await page.evaluate(() => navigator.clipboard.readText());
  assert.equal(link, base + fragment('print "100%"'));
  assert.equal(await page.evaluate(() => location.href), link);
});

await check('bytes that are not UTF-8 show as the console\'s escapes', async (page) => {
  await page.goto(base);
  await ready(page);
  await runStatements(page, 'print "caf\\xc3\\xa9 caf\\xe9 \\xff\\x1b"');
  assert.equal(await lastShown(page), 'caf\u00e9 caf\\xe9 \\xff\\x1b\n');
});

await check('screenshots at 1280x900 and 390x844; at 390 a hexdump row keeps one line', async (page) => {
  fs.mkdirSync(shots, { recursive: true });
  const script = 'id = buffer_create()\nbuffer_write_string(id, "hello, playground: a row of bytes")\n' +
                 'hexdump(id)\nprint "MD5 of \\"abc\\":", md5_of("abc")\nbuffer_write_string(id, 5)';
  for (const [width, height] of [[1280, 900], [390, 844]]) {
    await page.setViewport({ width, height });
    await page.goto(base + fragment(script));
    await ready(page);
    const rows = await page.$eval('#output pre.shown', (pre) => {
      pre.normalize();  // output arrives in pieces, each a text node of its own
      const text = pre.firstChild;
      const lines = pre.textContent.split('\n');
      const start = pre.textContent.indexOf(lines.find((l) => l.startsWith('  00000000')));
      const range = document.createRange();
      range.setStart(text, start);
      range.setEnd(text, start + 79);
      const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
      return { lines: tops.size, overflow: document.documentElement.scrollWidth > innerWidth };
    });
    assert.equal(rows.lines, 1, `a hexdump row takes ${rows.lines} lines at ${width} px`);
    assert.equal(rows.overflow, false, `the page is wider than ${width} px`);
    await page.screenshot({ path: path.join(shots, `playground-${width}x${height}.png`) });
  }
  console.log(`screenshots of the playground: ${shots}`);
});

await browser.close();
server.close();
process.exit(failures === 0 ? 0 : 1);
