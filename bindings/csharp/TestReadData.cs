// buffer_read_data through the C# binding gives exactly the bytes read, zeros included, and
// fails as the library does. Contents of 0 to 70 bytes with a zero at the start, in the
// middle and at the end are each read whole from the start; then the refusals. Prints one
// line, fails with the first wrong result.
//
//   mono test_read_data.exe LIBRARY
using System;
using System.Text;

static class TestReadData {
  static string Hex(byte[] bytes) {
    var hex = new StringBuilder();
    foreach (byte b in bytes) hex.Append(b.ToString("x2"));
    return hex.ToString();
  }

  static void Expect(string what, string wanted, string got) {
    if (wanted != got) throw new Exception(what + ": wanted " + wanted + ", got " + got);
  }

  // Non-zero bytes, with a zero at `zero` (0-based) when it lies inside.
  static byte[] Content(int length, int zero) {
    var bytes = new byte[length];
    for (int i = 0; i < length; ++i) bytes[i] = (byte)(i == zero ? 0 : ((i + 1) * 37) % 255 + 1);
    return bytes;
  }

  static int Main(string[] args) {
    var lib = new Bufkit.Library(args[0]);
    double id = lib.buffer_create();
    int cases = 0;
    for (int length = 0; length <= 70; ++length) {
      foreach (int zero in new[] { 0, (length - 1) / 2, length - 1 }) {
        byte[] bytes = Content(length, zero);
        lib.buffer_clear(id);
        lib.buffer_write_hex(id, Encoding.ASCII.GetBytes(Hex(bytes)));
        lib.buffer_setpos(id, 0);
        string what = length + " bytes, zero at " + zero;
        Expect(what, Hex(bytes), Hex(lib.buffer_read_data(id, length)));
        Expect(what + ": position", length.ToString(), lib.buffer_getpos(id).ToString());
        Expect(what + ": error code", "0", lib.buffer_geterror(id).ToString());
        ++cases;
      }
    }
    // Each refusal or edge over the content 00 41 00: the arguments, the bytes, and the
    // position and error code after it; each starts at position 0 with the code clear.
    var refusals = new[] {
      new { Id = id, Len = 4.0, Bytes = "", Position = 0, Error = 1 },  // too few bytes remain
      new { Id = id, Len = 2.9, Bytes = "0041", Position = 2, Error = 0 },  // truncated
      new { Id = id, Len = double.NaN, Bytes = "", Position = 0, Error = 0 },
      new { Id = id, Len = -1.0, Bytes = "", Position = 0, Error = 0 },
      new { Id = id, Len = 2147483648.0, Bytes = "", Position = 0, Error = 0 },  // untouched
      new { Id = 0.0, Len = 1.0, Bytes = "", Position = 0, Error = 0 },  // no buffer in use
      new { Id = 101.0, Len = 1.0, Bytes = "", Position = 0, Error = 0 },
    };
    foreach (var c in refusals) {
      lib.buffer_clear(id);
      lib.buffer_write_hex(id, Encoding.ASCII.GetBytes("004100"));
      lib.buffer_setpos(id, 0);
      string what = "buffer_read_data(" + c.Id + ", " + c.Len + ")";
      Expect(what, c.Bytes, Hex(lib.buffer_read_data(c.Id, c.Len)));
      Expect(what + ": position", c.Position.ToString(), lib.buffer_getpos(id).ToString());
      Expect(what + ": error code", c.Error.ToString(), lib.buffer_geterror(id).ToString());
    }
    // While the error code is set, a read that would fit is refused too.
    lib.buffer_setpos(id, 3);
    lib.buffer_read_data(id, 1);
    lib.buffer_setpos(id, 0);
    Expect("a read while the error code is set", "", Hex(lib.buffer_read_data(id, 1)));
    Expect("its position", "0", lib.buffer_getpos(id).ToString());
    lib.buffer_destroy(id);
    Console.WriteLine("csharp: buffer_read_data gives every byte read in " + cases +
                      " contents, and " + (refusals.Length + 1) + " refusals as the library's");
    return 0;
  }
}
