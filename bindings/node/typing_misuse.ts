// Calls that the package's index.d.ts refuses: bindings/check.sh compiles this file with
// tsc --strict and wants an error on each line marked "refused", and on no other.
import * as bufkit from 'bufkit';

const lib = bufkit.load();
lib.buffer_write_data(1, 'text');  // refused: a string where bytes go
lib.buffer_setpos(1);  // refused: an argument missing
lib.buffer_setpos(1, 2, 3);  // refused: one too many
lib.buffer_create(1);  // refused
const name: string = lib.buffer_tostring(1);  // refused: a text comes back as a Buffer
lib.buffer_readfromfile(1, 42);  // refused: a path is a Buffer, a Uint8Array or a string
lib.buffer_write_int32(1, '1');  // refused
lib.no_such_export();  // refused
bufkit.loadWasm({ simd: 'yes' });  // refused
