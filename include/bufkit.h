/* bufkit: byte buffers and MD5 digests for scripting hosts.
 *
 * Conventions shared by every export:
 * - Arguments are doubles or NUL-terminated byte texts; results are a double or a text.
 *   Numbers are converted by clamping, never by wrapping: ids, positions, lengths, counts
 *   and unsigned values are truncated toward zero into 0..4294967295 (NaN gives 0); signed
 *   values into -2147483648..2147483647 (NaN gives -2147483648).
 * - A buffer is named by an id 1..100 handed out by buffer_create. An id that names no
 *   buffer in use makes an export return -1 (buffer_exists: 0; text exports: "").
 * - Other results: 0 for an operation that was attempted and failed, 1 for done, or the
 *   measured value itself. Every write returns 1 for a buffer in use, stored or not: a
 *   refused write shows only in buffer_geterror (1 end of data, 2 out of memory). The code
 *   is sticky until buffer_clearerror, buffer_clear, buffer_destroy or buffer_readfromfile.
 * - Every returned text is borrowed and never NULL. buffer_tostring and buffer_read_string
 *   point into the buffer itself, valid until its storage moves (a lengthening write,
 *   buffer_setlength, buffer_clear, buffer_destroy, buffer_readfromfile). buffer_read_data,
 *   buffer_read_hex and md5_result share one result text, valid until the next md5_result
 *   or the next buffer_read_data or buffer_read_hex on a buffer in use. "" on failure is
 *   static and always valid. Copy what you keep. Texts the library returned may be passed
 *   straight back in.
 * - One MD5 digest is in progress at a time. No threads, no callbacks, no output, no
 *   configuration: call one export at a time.
 *
 * On 32-bit Windows every export is cdecl. The exports themselves are listed in
 * bufkit_exports.inc, grouped by family; docs/api.md is the full reference. */
#ifndef BUFKIT_H
#define BUFKIT_H

#if defined(_WIN32)
#if defined(BUFKIT_BUILDING)
#define BUFKIT_API /* exported by name through the module-definition file */
#else
#define BUFKIT_API __declspec(dllimport)
#endif
#if !defined(_WIN64)
#define BUFKIT_CALL __cdecl
#else
#define BUFKIT_CALL
#endif
#else
#define BUFKIT_API __attribute__((visibility("default")))
#define BUFKIT_CALL
#endif

#ifdef __cplusplus
#define BUFKIT_NOEXCEPT noexcept
extern "C" {
#else
#define BUFKIT_NOEXCEPT
#endif

#define BUFKIT_X(name, result, parameters, ...) \
  BUFKIT_API result BUFKIT_CALL name parameters BUFKIT_NOEXCEPT;
#include "bufkit_exports.inc"
#undef BUFKIT_X

#ifdef __cplusplus
}
#endif

#endif /* BUFKIT_H */
