// The playground page: the console's language compiled to wasm with the library
// (bufkit-playground.mjs), fed the statements of the input box, the tour, or the
// percent-encoded statements of a #run= fragment, which run as soon as the page is ready.
// #tour in the fragment takes the tour at once.
import createPlayground from './bufkit-playground.mjs';

const input = document.getElementById('input');
const output = document.getElementById('output');
const status = document.getElementById('status');
const buttons = ['run', 'tour', 'help', 'link'].map((id) => document.getElementById(id));
const [runButton, tourButton, helpButton, linkButton] = buttons;

function show(text) {
  output.textContent += text;
  output.scrollTop = output.scrollHeight;
}

async function start() {
  const [module, tour] = await Promise.all([
    createPlayground(),
    fetch(new URL('tour.bk', import.meta.url)).then((response) => response.text()),
  ]);
  const runScript = module.cwrap('playground_run', 'string', ['string']);
  const finished = module.cwrap('playground_finished', 'number', []);
  const run = (script) => {
    show(runScript(script));
    if (finished()) {
      for (const button of buttons) button.disabled = true;
      status.textContent = 'the session has ended: reload the page for a new one';
    }
  };

  runButton.onclick = () => run(input.value);
  tourButton.onclick = () => run(tour);
  helpButton.onclick = () => run('help');
  linkButton.onclick = () => {
    history.replaceState(null, '', '#run=' + encodeURIComponent(input.value));
  };
  input.addEventListener('keydown', (event) => {
    if (event.key === 'Enter' && (event.ctrlKey || event.metaKey)) {
      event.preventDefault();
      run(input.value);
    }
  });
  for (const button of buttons) button.disabled = false;
  status.textContent = 'ready';

  const fragment = location.hash.slice(1);
  if (fragment.startsWith('run=')) {
    input.value = decodeURIComponent(fragment.slice(4));
    run(input.value);
  } else if (fragment === 'tour') {
    run(tour);
  }
  document.body.dataset.state = 'ready';
}

document.getElementById('clear').onclick = () => { output.textContent = ''; };
start().catch((error) => {
  status.textContent = 'the library did not load';
  show(`error: ${error}\n`);
  document.body.dataset.state = 'failed';
});
