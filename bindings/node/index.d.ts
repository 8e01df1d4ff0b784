// The types of the bufkit package (made by bindings/generate.py from include/bufkit_exports.inc: edit those, not this).
/// <reference types="node" />

/** The 49 exports, each a function of the same name. Texts come back as Buffers. */
export interface Exports {
  /** Makes a new empty buffer and returns its id. */
  buffer_create(): number;
  /** Frees a buffer and its storage, so that its id may be handed out again. */
  buffer_destroy(id: number): number;
  /** Tells whether id names a buffer in use (1) or not (0). */
  buffer_exists(id: number): number;
  /** Returns the whole content as a text, seen up to its first zero byte. */
  buffer_tostring(id: number): Buffer;
  /** Returns the position, where the next read or write starts. */
  buffer_getpos(id: number): number;
  /** Returns the number of bytes the buffer holds. */
  buffer_getlength(id: number): number;
  /** Tells whether the position is at the end of the content (1) or not (0). */
  buffer_atend(id: number): number;
  /** Returns the error code: 0 none, 1 a read found too few bytes, 2 out of memory. */
  buffer_geterror(id: number): number;
  /** Sets the error code back to 0 so that reads and writes work again, content and position kept. */
  buffer_clearerror(id: number): number;
  /** Empties the buffer and frees its storage: length, position and error code 0, the id kept. */
  buffer_clear(id: number): number;
  /** Moves the position to pos, or to the end when pos is beyond it. */
  buffer_setpos(id: number, pos: number): number;
  /** Cuts the content to len bytes, or lengthens it to len with zero bytes. */
  buffer_setlength(id: number, len: number): number;
  /** Reads a signed 8-bit integer at the position, and moves past it. */
  buffer_read_int8(id: number): number;
  /** Reads an unsigned 8-bit integer at the position, and moves past it. */
  buffer_read_uint8(id: number): number;
  /** Reads a signed 16-bit little-endian integer at the position, and moves past it. */
  buffer_read_int16(id: number): number;
  /** Reads an unsigned 16-bit little-endian integer at the position, and moves past it. */
  buffer_read_uint16(id: number): number;
  /** Reads a signed 32-bit little-endian integer at the position, and moves past it. */
  buffer_read_int32(id: number): number;
  /** Reads an unsigned 32-bit little-endian integer at the position, and moves past it. */
  buffer_read_uint32(id: number): number;
  /** Reads a signed 64-bit little-endian integer at the position as the nearest double, and moves past it. */
  buffer_read_int64(id: number): number;
  /** Reads an unsigned 64-bit little-endian integer at the position as the nearest double, and moves past it. */
  buffer_read_uint64(id: number): number;
  /** Reads a 32-bit little-endian float at the position, and moves past it. */
  buffer_read_float32(id: number): number;
  /** Reads a 64-bit little-endian double at the position, and moves past it. */
  buffer_read_float64(id: number): number;
  /** Writes value as a signed 8-bit integer at the position (clamped to the signed 32-bit range, then its low 8 bits kept), and moves past it. */
  buffer_write_int8(id: number, value: number): number;
  /** Writes value as an unsigned 8-bit integer at the position (clamped to the unsigned 32-bit range, then its low 8 bits kept), and moves past it. */
  buffer_write_uint8(id: number, value: number): number;
  /** Writes value as a signed 16-bit little-endian integer at the position (clamped to the signed 32-bit range, then its low 16 bits kept), and moves past it. */
  buffer_write_int16(id: number, value: number): number;
  /** Writes value as an unsigned 16-bit little-endian integer at the position (clamped to the unsigned 32-bit range, then its low 16 bits kept), and moves past it. */
  buffer_write_uint16(id: number, value: number): number;
  /** Writes value as a signed 32-bit little-endian integer at the position (clamped to its range), and moves past it. */
  buffer_write_int32(id: number, value: number): number;
  /** Writes value as an unsigned 32-bit little-endian integer at the position (clamped to its range), and moves past it. */
  buffer_write_uint32(id: number, value: number): number;
  /** Writes value as a signed 64-bit little-endian integer at the position (clamped to the signed 32-bit range, then widened), and moves past it. */
  buffer_write_int64(id: number, value: number): number;
  /** Writes value as an unsigned 64-bit little-endian integer at the position (clamped to the unsigned 32-bit range, then widened), and moves past it. */
  buffer_write_uint64(id: number, value: number): number;
  /** Writes value as a 32-bit little-endian float at the position (rounded to the nearest float, clamped to the largest), and moves past it. */
  buffer_write_float32(id: number, value: number): number;
  /** Writes value as a 64-bit little-endian double at the position, and moves past it. */
  buffer_write_float64(id: number, value: number): number;
  /** Writes the text and a zero byte after it at the position, and moves past them. */
  buffer_write_string(id: number, text: Uint8Array): number;
  /** Reads the text from the position up to the next zero byte, and moves past that zero. */
  buffer_read_string(id: number): Buffer;
  /** Writes the text's bytes at the position, with no zero after them, and moves past them. */
  buffer_write_data(id: number, text: Uint8Array): number;
  /** Reads the next len bytes as a text, and moves past them. */
  buffer_read_data(id: number, len: number): Buffer;
  /** Decodes a hex text, two digits to a byte, into bytes at the position, and moves past them. */
  buffer_write_hex(id: number, text: Uint8Array): number;
  /** Reads the next count bytes as a text of lowercase hex digits, two to a byte, and moves past them. */
  buffer_read_hex(id: number, count: number): Buffer;
  /** Writes the whole content of buffer source at the position of buffer destination. */
  buffer_write_buffer(destination: number, source: number): number;
  /** Writes len bytes of buffer source, from its byte pos on, at the position of buffer destination. */
  buffer_write_buffer_part(destination: number, source: number, pos: number, len: number): number;
  /** Loads a whole file into the buffer in place of its content, the position at 0. */
  buffer_readfromfile(id: number, path: Uint8Array | string): number;
  /** Saves the whole content to a file, which then holds its old content or the new one, never a mix. */
  buffer_writetofile(id: number, path: Uint8Array | string): number;
  /** Starts a new MD5 digest, dropping any in progress. */
  md5_begin(): number;
  /** Feeds a file's bytes into the digest. */
  md5_readfile(path: Uint8Array | string): number;
  /** Feeds the text's bytes into the digest. */
  md5_readstring(text: Uint8Array): number;
  /** Feeds a buffer's whole content into the digest, whatever its position. */
  md5_readbuffer(id: number): number;
  /** Feeds len bytes of a buffer's content, from its byte pos on, into the digest. */
  md5_readbuffer_part(id: number, pos: number, len: number): number;
  /** Finishes the digest, which md5_result then gives. */
  md5_end(): number;
  /** Returns the digest as 32 lowercase hex digits, the MD5 of what was fed once md5_end has run. */
  md5_result(): Buffer;
}

/** Each raw function of a native library: koffi's, text results as addresses. */
export type RawFunction = (...values: unknown[]) => unknown;

/** The exports of a native library loaded through koffi. */
export interface NativeLibrary extends Exports {
  raw: Record<keyof Exports, RawFunction>;
}

/** The exports of the library compiled to WebAssembly. */
export interface WasmLibrary extends Exports {
  /** Which module was instantiated: with the SIMD128 hex coder, or without. */
  module: 'simd128' | 'baseline';
}

export interface WasmOptions {
  /** Forces the SIMD128 module (true) or the baseline one (false). */
  simd?: boolean;
}

export interface Declaration {
  name: string;
  result: 'n' | 't';
  arguments: Array<'n' | 't'>;
}

/** Loads the library file at `path`, or with no path the one bundled for this
 * platform (the wasm build where none is). */
export function load(path: string): NativeLibrary;
export function load(path?: null): NativeLibrary | WasmLibrary;
/** The library compiled to WebAssembly. */
export function loadWasm(options?: WasmOptions): Promise<WasmLibrary>;
export function declarations(library: NativeLibrary): Declaration[];
/** The release's name of the platform Node.js runs on, such as linux-x86_64. */
export function platformName(): string;
/** The path of the library bundled for this platform. */
export function bundledLibrary(): string;
