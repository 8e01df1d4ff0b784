// A user's script, compiled against the package's index.d.ts by bindings/check.sh
// (tsc --strict): every line must pass. typing_misuse.ts holds the calls the types refuse.
import * as bufkit from 'bufkit';

function digest(lib: bufkit.Exports, data: Uint8Array): string {
  lib.md5_begin();
  lib.md5_readstring(data);
  lib.md5_end();
  return lib.md5_result().toString('latin1');
}

async function main(): Promise<void> {
  const lib: bufkit.NativeLibrary = bufkit.load(bufkit.bundledLibrary());
  const wasm = await bufkit.loadWasm({ simd: false });
  const id: number = lib.buffer_create();
  lib.buffer_write_data(id, Buffer.from('ab'));
  lib.buffer_write_hex(id, new Uint8Array([0x30, 0x30]));
  lib.buffer_setpos(id, 0);
  const data: Buffer = lib.buffer_read_data(id, 3);
  const saved: number = lib.buffer_writetofile(id, 'saved.bin');
  lib.md5_readfile(Buffer.from('saved.bin'));
  const name: string = lib.buffer_create.name;
  console.log(data, saved, name, digest(lib, data), digest(wasm, data), wasm.module, bufkit.platformName());
  console.log(bufkit.declarations(lib).map((d) => d.name), bufkit.load().buffer_create());
}

main();
