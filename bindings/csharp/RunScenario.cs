// Runs the bindings' shared scenario (bindings/scenario/calls.txt, whose head describes it)
// through the C# binding and prints the transcript, which must equal the reference host's
// byte for byte. A call whose values do not fit the method's parameter types, which C#
// would not compile, or that the binding refuses, prints "rejected".
//
//   mono run_scenario.exe LIBRARY SCENARIO SCRATCH_DIR
//   mono run_scenario.exe LIBRARY --declarations
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Reflection;
using System.Text;

static class RunScenario {
  // The scenario and the transcript are bytes, read and written one char a byte.
  static string Latin1(byte[] bytes) {
    var text = new StringBuilder(bytes.Length);
    foreach (byte b in bytes) text.Append((char)b);
    return text.ToString();
  }

  static double FromBits(string hex) {
    return BitConverter.Int64BitsToDouble(long.Parse(hex, NumberStyles.HexNumber));
  }

  static byte[] Unescape(string text) {
    var output = new List<byte>();
    for (int i = 0; i < text.Length; ++i) {
      if (text[i] == '\\' && i + 3 < text.Length && text[i + 1] == 'x') {
        output.Add(byte.Parse(text.Substring(i + 2, 2), NumberStyles.HexNumber));
        i += 3;
      } else {
        output.Add((byte)text[i]);
      }
    }
    return output.ToArray();
  }

  static object Parse(string token, string scratch) {
    if (token.StartsWith("\"")) return Unescape(token.Substring(1, token.Length - 2));
    if (token.StartsWith("@")) return Unescape(scratch + "/" + token.Substring(1));
    switch (token) {
      case "nan": return FromBits("7ff8000000000000");
      case "-nan": return FromBits("fff8000000000000");
      case "inf": return double.PositiveInfinity;
      case "-inf": return double.NegativeInfinity;
    }
    if (token.StartsWith("f64:")) return FromBits(token.Substring(4));
    // Mono reads "-0" as +0: the sign is applied here.
    if (token.StartsWith("-")) return -(double)Parse(token.Substring(1), scratch);
    return double.Parse(token, NumberStyles.Float, CultureInfo.InvariantCulture);
  }

  static string Show(object result) {
    var text = result as byte[];
    if (text != null) {
      var shown = new StringBuilder("\"");
      foreach (byte b in text) {
        if (b >= 0x21 && b <= 0x7e && b != '"' && b != '\\') shown.Append((char)b);
        else shown.Append("\\x").Append(b.ToString("x2"));
      }
      return shown.Append('"').ToString();
    }
    double d = (double)result;
    if (double.IsNaN(d)) return "nan";
    long bits = BitConverter.DoubleToInt64Bits(d);
    // Whole numbers up to 2^53 in decimal; everything else (-0 included) as its bits.
    if (d == Math.Floor(d) && Math.Abs(d) <= 9007199254740992.0 && bits != long.MinValue) {
      return ((long)d).ToString(CultureInfo.InvariantCulture);
    }
    return "f64:" + bits.ToString("x16");
  }

  static char Kind(Type type) {
    return type == typeof(double) ? 'n' : type == typeof(byte[]) || type == typeof(IntPtr) ? 't' : '?';
  }

  static string Call(Bufkit.Library bufkit, string name, object[] values) {
    MethodInfo method = typeof(Bufkit.Library).GetMethod(name);
    if (method == null) return "no such export";
    ParameterInfo[] parameters = method.GetParameters();
    if (parameters.Length != values.Length) return "wrong number of arguments";
    for (int i = 0; i < values.Length; ++i) {
      if (values[i].GetType() != parameters[i].ParameterType) return "rejected";
    }
    try {
      return Show(method.Invoke(bufkit, values));
    } catch (TargetInvocationException failure) {
      if (failure.InnerException is ArgumentException) return "rejected";
      throw;
    }
  }

  static int Main(string[] args) {
    var bufkit = new Bufkit.Library(args[0]);
    Stream output = Console.OpenStandardOutput();
    var transcript = new StringBuilder();
    if (args[1] == "--declarations") {
      foreach (FieldInfo field in typeof(Bufkit.Library.Exports).GetFields()) {
        MethodInfo invoke = field.FieldType.GetMethod("Invoke");
        var kinds = new List<string>();
        foreach (ParameterInfo parameter in invoke.GetParameters()) kinds.Add(Kind(parameter.ParameterType).ToString());
        transcript.Append(field.Name + "(" + string.Join(", ", kinds.ToArray()) + ") -> " + Kind(invoke.ReturnType) + "\n");
      }
    } else {
      foreach (string read in Latin1(File.ReadAllBytes(args[1])).Split('\n')) {
        string line = read.TrimEnd('\r');
        if (line == "" || line.StartsWith("#")) {
          transcript.Append(line + "\n");
          continue;
        }
        string[] words = line.Split(new[] { ' ', '\t' }, StringSplitOptions.RemoveEmptyEntries);
        var values = new object[words.Length - 1];
        for (int i = 1; i < words.Length; ++i) values[i - 1] = Parse(words[i], args[2]);
        transcript.Append(line + " -> " + Call(bufkit, words[0], values) + "\n");
      }
    }
    // The file's last newline leaves one empty piece after it.
    string all = transcript.ToString();
    if (args[1] != "--declarations" && all.EndsWith("\n\n")) all = all.Substring(0, all.Length - 1);
    var encoded = new byte[all.Length];
    for (int i = 0; i < all.Length; ++i) encoded[i] = (byte)all[i];
    output.Write(encoded, 0, encoded.Length);
    return 0;
  }
}
