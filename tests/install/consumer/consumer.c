/* Links against the installed library and prints the digest of a two-value buffer. */
#include <stdio.h>
#include <string.h>

#include <bufkit.h>

int main(void) {
  const double id = buffer_create();
  buffer_write_int32(id, 258);
  buffer_write_string(id, "ab");
  md5_begin();
  md5_readbuffer(id);
  md5_end();
  const char* digest = md5_result();
  puts(digest);
  return strcmp(digest, "0881f4bfc669061838d6a099b6b4b322") == 0 ? 0 : 1;
}
