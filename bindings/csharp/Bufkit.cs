// bufkit for .NET and Mono: this one file, added to a project, loads the library by path
// and declares all 49 exports.
//
//   var bufkit = new Bufkit.Library("path/to/libbufkit.so");  // or bufkit.dll
//   double id = bufkit.buffer_create();
//   bufkit.buffer_write_data(id, new byte[] { 0x63, 0x61, 0x66, 0xc3, 0xa9, 0xff });
//   byte[] content = bufkit.buffer_tostring(id);   // the six bytes, copied
//
// Every export is a method of the same name. Numbers are doubles. Texts go in as byte[]
// and come out as byte[], never decoded, so every byte value survives. A text argument is
// copied with a terminating zero added; a text result is copied out of the library's
// memory before the method returns, so it stays valid whatever the library does next.
// buffer_read_data's holds every byte read, zeros included (other texts end at their first
// zero byte, as C reads them). A
// null text raises ArgumentNullException, a text holding a zero byte (which would reach
// the library cut short) ArgumentException.
//
// Why not `string`: declared as a `string` result, P/Invoke takes the returned pointer as
// memory of its own and frees it, which is the library's storage or its one result text:
// md5_result aborts the host with a double free on its second call, and buffer_tostring
// returns garbage, then throws. A `string` argument goes in as UTF-8, not as its bytes. So
// the raw functions take byte[] (zero-terminated) and return IntPtr.
//
// Every call holds Library.Lock, one lock for the whole process, since the library's
// buffers and digest are shared by every thread: two threads never run inside it at once.
// A thread that makes a digest of several calls holds the lock across them:
//   lock (Bufkit.Library.Lock) { bufkit.md5_begin(); ...; digest = bufkit.md5_result(); }
//
// The raw functions are in Library.Raw, declared cdecl (what 32-bit Windows needs; other
// platforms have one convention). Their text results are borrowed: valid only as
// docs/api.md's lifetime table says.
using System;
using System.Reflection;
using System.Runtime.InteropServices;

namespace Bufkit {

public sealed class Library {
  public static readonly object Lock = new object();

  public sealed class Exports {
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate double NumberOfN(double a);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate double NumberOfNN(double a, double b);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate double NumberOfNNN(double a, double b, double c);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate double NumberOfNNNN(double a, double b, double c, double d);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate double NumberOfNT(double a, byte[] b);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate double NumberOfNothing();
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate double NumberOfT(byte[] a);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate IntPtr TextOfN(double a);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate IntPtr TextOfNN(double a, double b);
    [UnmanagedFunctionPointer(CallingConvention.Cdecl)] public delegate IntPtr TextOfNothing();

    public readonly NumberOfNothing buffer_create;
    public readonly NumberOfN buffer_destroy;
    public readonly NumberOfN buffer_exists;
    public readonly TextOfN buffer_tostring;
    public readonly NumberOfN buffer_getpos;
    public readonly NumberOfN buffer_getlength;
    public readonly NumberOfN buffer_atend;
    public readonly NumberOfN buffer_geterror;
    public readonly NumberOfN buffer_clearerror;
    public readonly NumberOfN buffer_clear;
    public readonly NumberOfNN buffer_setpos;
    public readonly NumberOfNN buffer_setlength;
    public readonly NumberOfN buffer_read_int8;
    public readonly NumberOfN buffer_read_uint8;
    public readonly NumberOfN buffer_read_int16;
    public readonly NumberOfN buffer_read_uint16;
    public readonly NumberOfN buffer_read_int32;
    public readonly NumberOfN buffer_read_uint32;
    public readonly NumberOfN buffer_read_int64;
    public readonly NumberOfN buffer_read_uint64;
    public readonly NumberOfN buffer_read_float32;
    public readonly NumberOfN buffer_read_float64;
    public readonly NumberOfNN buffer_write_int8;
    public readonly NumberOfNN buffer_write_uint8;
    public readonly NumberOfNN buffer_write_int16;
    public readonly NumberOfNN buffer_write_uint16;
    public readonly NumberOfNN buffer_write_int32;
    public readonly NumberOfNN buffer_write_uint32;
    public readonly NumberOfNN buffer_write_int64;
    public readonly NumberOfNN buffer_write_uint64;
    public readonly NumberOfNN buffer_write_float32;
    public readonly NumberOfNN buffer_write_float64;
    public readonly NumberOfNT buffer_write_string;
    public readonly TextOfN buffer_read_string;
    public readonly NumberOfNT buffer_write_data;
    public readonly TextOfNN buffer_read_data;
    public readonly NumberOfNT buffer_write_hex;
    public readonly TextOfNN buffer_read_hex;
    public readonly NumberOfNN buffer_write_buffer;
    public readonly NumberOfNNNN buffer_write_buffer_part;
    public readonly NumberOfNT buffer_readfromfile;
    public readonly NumberOfNT buffer_writetofile;
    public readonly NumberOfNothing md5_begin;
    public readonly NumberOfT md5_readfile;
    public readonly NumberOfT md5_readstring;
    public readonly NumberOfN md5_readbuffer;
    public readonly NumberOfNNN md5_readbuffer_part;
    public readonly NumberOfNothing md5_end;
    public readonly TextOfNothing md5_result;
    // Each field is set to its export, looked up by the field's name.
    internal Exports(IntPtr module) {
      foreach (FieldInfo field in typeof(Exports).GetFields()) {
        IntPtr address = Native.Symbol(module, field.Name);
        if (address == IntPtr.Zero) throw new EntryPointNotFoundException("bufkit: no export " + field.Name);
        field.SetValue(this, Marshal.GetDelegateForFunctionPointer(address, field.FieldType));
      }
    }
  }

  public readonly Exports Raw;

  // The one static "" that every failing text export answers, learnt from a read of no
  // buffer: the result text never has its address, so a buffer_read_data that answers
  // anything else read all len bytes, zeros included.
  private readonly IntPtr failedText;

  // Loads the library file at `path` (kept loaded for the life of the process).
  public Library(string path) {
    Raw = new Exports(Native.Open(path));
    failedText = Raw.buffer_read_data(0, 0);
  }

  private static byte[] Terminated(string export, int position, byte[] text) {
    if (text == null) throw new ArgumentNullException(export + ": argument " + position);
    if (Array.IndexOf(text, (byte)0) >= 0) {
      throw new ArgumentException(export + ": argument " + position + " holds a zero byte");
    }
    byte[] terminated = new byte[text.Length + 1];
    Buffer.BlockCopy(text, 0, terminated, 0, text.Length);
    return terminated;
  }

  // The bytes a buffer_read_data of `len` answered at `text`: len as the library takes it,
  // truncated toward zero (NaN and anything below 1 read no byte); a success means it is
  // below 2^31.
  private byte[] CopyData(IntPtr text, double len) {
    if (text == failedText || !(len >= 1)) return new byte[0];
    byte[] bytes = new byte[(int)len];
    Marshal.Copy(text, bytes, 0, bytes.Length);
    return bytes;
  }

  private static byte[] Copy(IntPtr text) {
    int length = 0;
    while (Marshal.ReadByte(text, length) != 0) ++length;
    byte[] bytes = new byte[length];
    Marshal.Copy(text, bytes, 0, length);
    return bytes;
  }

  public double buffer_create() { lock (Lock) return Raw.buffer_create(); }
  public double buffer_destroy(double id) { lock (Lock) return Raw.buffer_destroy(id); }
  public double buffer_exists(double id) { lock (Lock) return Raw.buffer_exists(id); }
  public byte[] buffer_tostring(double id) { lock (Lock) return Copy(Raw.buffer_tostring(id)); }
  public double buffer_getpos(double id) { lock (Lock) return Raw.buffer_getpos(id); }
  public double buffer_getlength(double id) { lock (Lock) return Raw.buffer_getlength(id); }
  public double buffer_atend(double id) { lock (Lock) return Raw.buffer_atend(id); }
  public double buffer_geterror(double id) { lock (Lock) return Raw.buffer_geterror(id); }
  public double buffer_clearerror(double id) { lock (Lock) return Raw.buffer_clearerror(id); }
  public double buffer_clear(double id) { lock (Lock) return Raw.buffer_clear(id); }
  public double buffer_setpos(double id, double pos) { lock (Lock) return Raw.buffer_setpos(id, pos); }
  public double buffer_setlength(double id, double len) { lock (Lock) return Raw.buffer_setlength(id, len); }
  public double buffer_read_int8(double id) { lock (Lock) return Raw.buffer_read_int8(id); }
  public double buffer_read_uint8(double id) { lock (Lock) return Raw.buffer_read_uint8(id); }
  public double buffer_read_int16(double id) { lock (Lock) return Raw.buffer_read_int16(id); }
  public double buffer_read_uint16(double id) { lock (Lock) return Raw.buffer_read_uint16(id); }
  public double buffer_read_int32(double id) { lock (Lock) return Raw.buffer_read_int32(id); }
  public double buffer_read_uint32(double id) { lock (Lock) return Raw.buffer_read_uint32(id); }
  public double buffer_read_int64(double id) { lock (Lock) return Raw.buffer_read_int64(id); }
  public double buffer_read_uint64(double id) { lock (Lock) return Raw.buffer_read_uint64(id); }
  public double buffer_read_float32(double id) { lock (Lock) return Raw.buffer_read_float32(id); }
  public double buffer_read_float64(double id) { lock (Lock) return Raw.buffer_read_float64(id); }
  public double buffer_write_int8(double id, double value) { lock (Lock) return Raw.buffer_write_int8(id, value); }
  public double buffer_write_uint8(double id, double value) { lock (Lock) return Raw.buffer_write_uint8(id, value); }
  public double buffer_write_int16(double id, double value) { lock (Lock) return Raw.buffer_write_int16(id, value); }
  public double buffer_write_uint16(double id, double value) { lock (Lock) return Raw.buffer_write_uint16(id, value); }
  public double buffer_write_int32(double id, double value) { lock (Lock) return Raw.buffer_write_int32(id, value); }
  public double buffer_write_uint32(double id, double value) { lock (Lock) return Raw.buffer_write_uint32(id, value); }
  public double buffer_write_int64(double id, double value) { lock (Lock) return Raw.buffer_write_int64(id, value); }
  public double buffer_write_uint64(double id, double value) { lock (Lock) return Raw.buffer_write_uint64(id, value); }
  public double buffer_write_float32(double id, double value) { lock (Lock) return Raw.buffer_write_float32(id, value); }
  public double buffer_write_float64(double id, double value) { lock (Lock) return Raw.buffer_write_float64(id, value); }
  public double buffer_write_string(double id, byte[] text) { lock (Lock) return Raw.buffer_write_string(id, Terminated("buffer_write_string", 2, text)); }
  public byte[] buffer_read_string(double id) { lock (Lock) return Copy(Raw.buffer_read_string(id)); }
  public double buffer_write_data(double id, byte[] text) { lock (Lock) return Raw.buffer_write_data(id, Terminated("buffer_write_data", 2, text)); }
  public byte[] buffer_read_data(double id, double len) { lock (Lock) return CopyData(Raw.buffer_read_data(id, len), len); }
  public double buffer_write_hex(double id, byte[] text) { lock (Lock) return Raw.buffer_write_hex(id, Terminated("buffer_write_hex", 2, text)); }
  public byte[] buffer_read_hex(double id, double count) { lock (Lock) return Copy(Raw.buffer_read_hex(id, count)); }
  public double buffer_write_buffer(double destination, double source) { lock (Lock) return Raw.buffer_write_buffer(destination, source); }
  public double buffer_write_buffer_part(double destination, double source, double pos, double len) { lock (Lock) return Raw.buffer_write_buffer_part(destination, source, pos, len); }
  public double buffer_readfromfile(double id, byte[] path) { lock (Lock) return Raw.buffer_readfromfile(id, Terminated("buffer_readfromfile", 2, path)); }
  public double buffer_writetofile(double id, byte[] path) { lock (Lock) return Raw.buffer_writetofile(id, Terminated("buffer_writetofile", 2, path)); }
  public double md5_begin() { lock (Lock) return Raw.md5_begin(); }
  public double md5_readfile(byte[] path) { lock (Lock) return Raw.md5_readfile(Terminated("md5_readfile", 1, path)); }
  public double md5_readstring(byte[] text) { lock (Lock) return Raw.md5_readstring(Terminated("md5_readstring", 1, text)); }
  public double md5_readbuffer(double id) { lock (Lock) return Raw.md5_readbuffer(id); }
  public double md5_readbuffer_part(double id, double pos, double len) { lock (Lock) return Raw.md5_readbuffer_part(id, pos, len); }
  public double md5_end() { lock (Lock) return Raw.md5_end(); }
  public byte[] md5_result() { lock (Lock) return Copy(Raw.md5_result()); }
  // dlopen and dlsym, or LoadLibrary and GetProcAddress on Windows.
  private static class Native {
    private static readonly bool windows = Environment.OSVersion.Platform == PlatformID.Win32NT;

    [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true)]
    private static extern IntPtr LoadLibraryW(string path);
    [DllImport("kernel32", CharSet = CharSet.Ansi, ExactSpelling = true)]
    private static extern IntPtr GetProcAddress(IntPtr module, string name);
    [DllImport("libdl.so.2")]
    private static extern IntPtr dlopen(string path, int flags);
    [DllImport("libdl.so.2")]
    private static extern IntPtr dlsym(IntPtr module, string name);
    [DllImport("libdl.so.2")]
    private static extern IntPtr dlerror();

    private const int RTLD_NOW = 2;

    internal static IntPtr Open(string path) {
      IntPtr module = windows ? LoadLibraryW(path) : dlopen(path, RTLD_NOW);
      if (module == IntPtr.Zero) {
        // dlerror's text belongs to the C library: read it as an address, never as a string.
        string reason = windows ? "error " + Marshal.GetLastWin32Error()
                                : Marshal.PtrToStringAnsi(dlerror());
        throw new DllNotFoundException("bufkit: cannot load " + path + ": " + reason);
      }
      return module;
    }

    internal static IntPtr Symbol(IntPtr module, string name) {
      return windows ? GetProcAddress(module, name) : dlsym(module, name);
    }
  }
}

}
