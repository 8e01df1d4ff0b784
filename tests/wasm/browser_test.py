#!/usr/bin/env python3
"""browser_test.py <chromium> <dist folder>

Serves the wasm build's dist/ folder and this folder from 127.0.0.1 and loads bufkit.mjs's
own pages in headless Chromium: both modules with files in memory, and saves, loads and
file digests with a buffer's storage above 2 GiB and near 4 GiB. Each page's
<pre id="output"> must hold exactly what the calls give. playground_test.mjs drives the
playground.
"""
import hashlib
import html.parser
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
TYPES = {'.mjs': 'text/javascript', '.js': 'text/javascript', '.wasm': 'application/wasm',
         '.html': 'text/html; charset=utf-8', '.bk': 'text/plain; charset=utf-8'}


class Handler(http.server.SimpleHTTPRequestHandler):
    """/dist/... from the build, /test/... from this folder; nothing else."""
    roots = {}

    def translate_path(self, path):
        path = urllib.parse.unquote(urllib.parse.urlsplit(path).path)
        prefix, _, rest = path.lstrip('/').partition('/')
        root = self.roots.get(prefix)
        if root is None or '..' in rest.split('/'):
            return os.devnull + '.none'  # answered 404
        return os.path.join(root, *[part for part in rest.split('/') if part])

    def guess_type(self, path):
        return TYPES.get(os.path.splitext(path)[1], 'application/octet-stream')

    def log_message(self, *args):
        pass


class OutputOf(html.parser.HTMLParser):
    """The text of <pre id="output"> and the body's data-state."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.inside = False
        self.text = ''
        self.state = None

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == 'pre' and attrs.get('id') == 'output':
            self.inside = True
        if tag == 'body':
            self.state = attrs.get('data-state')

    def handle_endtag(self, tag):
        if tag == 'pre':
            self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.text += data


def chromium_command(chromium, profile):
    command = [chromium, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
               '--disable-background-networking', '--disable-component-update',
               '--disable-sync', '--disable-extensions', '--hide-scrollbars',
               '--user-data-dir=' + profile, '--virtual-time-budget=30000']
    if os.geteuid() == 0:
        command.append('--no-sandbox')  # Chromium's sandbox refuses to start as root
    return command


def page_output(chromium, url):
    with tempfile.TemporaryDirectory() as profile:
        dom = subprocess.run(chromium_command(chromium, profile) + ['--dump-dom', url],
                             capture_output=True, timeout=120, check=True).stdout
    parser = OutputOf()
    parser.feed(dom.decode('utf-8'))
    return parser.state, parser.text


def loader_expected():
    hex_text = '0123456789abcdefABCDEF' * 300
    big = hashlib.md5(bytes.fromhex(hex_text)).hexdigest()
    lines = ['engine has SIMD: true']
    for module in ('baseline', 'simd128'):
        lines += [
            f'module {module}',
            'buffer_create() -> 1', 'buffer_write_int32(1, 258) -> 1',
            'buffer_write_string(1, "ab") -> 1', 'buffer_setpos(1, 0) -> 1',
            'buffer_read_int32(1) -> 258', 'buffer_read_string(1) -> "ab"',
            'buffer_writetofile(1, "x.bin") -> 1', 'md5_begin() -> 1',
            'md5_readbuffer(1) -> 1', 'md5_end() -> 1',
            'md5_result() -> "0881f4bfc669061838d6a099b6b4b322"',
            'takeFile x.bin -> 2 1 0 0 97 98 0',
            'md5_begin() -> 1', 'md5_readfile("/in/abc.txt") -> 1', 'md5_end() -> 1',
            'md5_result() -> "900150983cd24fb0d6963f7d28e17f72"',
            'buffer_readfromfile(1, "/in/abc.txt") -> 1', 'buffer_read_hex(1, 3) -> "616263"',
            'buffer_readfromfile(1, "missing.bin") -> 0', 'takeFile missing.bin -> null',
            'buffer_create() -> 2', f'buffer_write_hex(2, "{hex_text}") -> 1',
            'md5_begin() -> 1', 'md5_readbuffer(2) -> 1', 'md5_end() -> 1',
            f'md5_result() -> "{big}"', 'result is a Uint8Array: true',
            'TypeError: buffer_write_data: argument 2 is a text: pass a Uint8Array, not string',
            'takeFile caf\u00e9.bin -> 98', 'buffer_readfromfile(1, "/in/caf\u00e9.bin") -> 1',
            'takeFile /rel/x.bin -> 114',
            'putFile 5 -> TypeError: putFile: a path is a string or a Uint8Array of its UTF-8 bytes, not number',
            'putFile "" -> Error: putFile: the path is empty: name a file',
            'putFile /in -> Error: putFile: "/in" is a folder, not a file',
            'putFile /in/ -> Error: putFile: "/in/" is a folder, not a file',
            'putFile /dev/null -> Error: putFile: "/dev/null" is under /dev, the runtime\'s own devices: files in memory go elsewhere',
            'putFile /in/abc.txt/x -> Error: putFile: "/in/abc.txt/x": /in/abc.txt is a file, not a folder',
            'putFile e9 -> TypeError: putFile: the path\'s bytes are not UTF-8, so no call names that file',
            'putFile a string -> TypeError: putFile: "/in/y": the content is a Uint8Array, not string',
            'takeFile /in -> Error: takeFile: "/in" is a folder, not a file',
            'takeFile /proc/self -> Error: takeFile: "/proc/self/x" is under /proc, the runtime\'s own devices: files in memory go elsewhere',
        ]
    return '\n'.join(lines) + '\n'


def main():
    chromium, dist = sys.argv[1:3]
    Handler.roots = {'dist': os.path.abspath(dist), 'test': HERE}
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f'http://127.0.0.1:{server.server_address[1]}'
    high = ''.join(f'{module}: storage {where}: 1 true 1 true 1 true\n' for module in ('baseline', 'simd128')
                   for where in ('above 2 GiB', 'within 96 MiB of the 4 GiB end'))
    cases = [
        ('bufkit.mjs: both modules, files in memory', base + '/test/loader_page.html',
         loader_expected()),
        ('bufkit.mjs: files in memory with storage above 2 GiB and near 4 GiB',
         base + '/test/high_memory_page.html', high),
    ]
    failed = False
    for title, url, expected in cases:
        state, text = page_output(chromium, url)
        if state == 'ready' and text == expected:
            print(f'{title}: the page shows what it must')
            continue
        failed = True
        print(f'error: {title}: the page (state {state}) shows something else:')
        import difflib
        sys.stdout.writelines(list(difflib.unified_diff(
            expected.splitlines(True), text.splitlines(True), 'expected', 'shown'))[:40])
    server.shutdown()
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
