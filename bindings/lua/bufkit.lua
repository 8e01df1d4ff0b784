-- bufkit for LuaJIT, through its FFI.
--
--   local bufkit = require("bufkit").load()  -- the library shipped for this platform
--   local other = require("bufkit").load("path/to/libbufkit.so")  -- or bufkit.dll
--   local id = bufkit.buffer_create()
--   bufkit.buffer_write_data(id, "caf\xc3\xa9\xff")  -- texts are Lua strings: bytes
--   bufkit.buffer_tostring(id)                      --> "caf\xc3\xa9\xff"
--
-- Every export is a function of the same name. Numbers are Lua numbers. Texts go in and
-- come out as Lua strings, which are bytes, never decoded, so every byte value survives.
-- A text result is copied into a new Lua string (ffi.string) before the function returns,
-- so it stays valid whatever the library does next. buffer_read_data's holds every byte
-- read, zeros included (other texts end at their first zero byte, as C reads them).
--
-- A value of the wrong kind (a number where a text belongs, or the reverse), a missing
-- argument, or a text holding a zero byte, which would reach the library cut short, raises
-- an error. Each function takes exactly its export's arguments (extra ones are ignored, as
-- Lua does), so that LuaJIT compiles the whole call into its traces.
--
-- LuaJIT keeps its own type tags in the NaNs whose top 17 bits are 0x1fff2 or above, and
-- hands a double that an FFI call returns to the script as it is: such a NaN becomes nil,
-- a table or another type, and using it can crash the host. buffer_read_float32 and
-- buffer_read_float64 therefore never take a double from the library for bits they have
-- not seen: they read the bits first (float32 as an integer, float64 as data), and only for
-- a NaN look at the bytes to learn whether the double the library would return (quieted,
-- as a 32-bit x86 host receives it) falls in that range. For those they move the position
-- as the read would and return LuaJIT's own NaN (bits fff8000000000000). Every other value,
-- every other NaN included, comes back with the bits, position and error code of the
-- library's own float read. buffer_read_float64 reads through buffer_read_data, so it
-- replaces the shared result text, as buffer_read_data does.
--
-- The loaded library's `C` field is the raw FFI namespace. Its text results are borrowed
-- `const char *` cdata pointing into the library's memory: valid only as docs/api.md's
-- lifetime table says (a buffer's text until that buffer is lengthened, cleared or
-- destroyed; the shared result text until the next computed text), so copy them with
-- ffi.string before the next call. Its float reads have no guard: see docs/hosts.md.
local ffi = require("ffi")

local bufkit = {}

-- The 49 exports as C declares them. bindings/check.sh checks the kinds read from this
-- text against include/bufkit_exports.inc.
bufkit.cdef = [[
double buffer_create(void);
double buffer_destroy(double id);
double buffer_exists(double id);
const char* buffer_tostring(double id);
double buffer_getpos(double id);
double buffer_getlength(double id);
double buffer_atend(double id);
double buffer_geterror(double id);
double buffer_clearerror(double id);
double buffer_clear(double id);
double buffer_setpos(double id, double pos);
double buffer_setlength(double id, double len);
double buffer_read_int8(double id);
double buffer_read_uint8(double id);
double buffer_read_int16(double id);
double buffer_read_uint16(double id);
double buffer_read_int32(double id);
double buffer_read_uint32(double id);
double buffer_read_int64(double id);
double buffer_read_uint64(double id);
double buffer_read_float32(double id);
double buffer_read_float64(double id);
double buffer_write_int8(double id, double value);
double buffer_write_uint8(double id, double value);
double buffer_write_int16(double id, double value);
double buffer_write_uint16(double id, double value);
double buffer_write_int32(double id, double value);
double buffer_write_uint32(double id, double value);
double buffer_write_int64(double id, double value);
double buffer_write_uint64(double id, double value);
double buffer_write_float32(double id, double value);
double buffer_write_float64(double id, double value);
double buffer_write_string(double id, const char* text);
const char* buffer_read_string(double id);
double buffer_write_data(double id, const char* text);
const char* buffer_read_data(double id, double len);
double buffer_write_hex(double id, const char* text);
const char* buffer_read_hex(double id, double count);
double buffer_write_buffer(double destination, double source);
double buffer_write_buffer_part(double destination, double source, double pos, double len);
double buffer_readfromfile(double id, const char* path);
double buffer_writetofile(double id, const char* path);
double md5_begin(void);
double md5_readfile(const char* path);
double md5_readstring(const char* text);
double md5_readbuffer(double id);
double md5_readbuffer_part(double id, double pos, double len);
double md5_end(void);
const char* md5_result(void);
]]
ffi.cdef(bufkit.cdef)

-- Each export's name with its result kind and argument kinds (n a double, t a text).
function bufkit.declarations()
  local list = {}
  for result, name, parameters in bufkit.cdef:gmatch("([%w_ ]-%*?) ?([%w_]+)%((.-)%);") do
    local arguments = {}
    for parameter in parameters:gmatch("[^,]+") do
      if parameter ~= "void" then arguments[#arguments + 1] = parameter:find("char") and "t" or "n" end
    end
    list[#list + 1] = {name = name, result = result:find("char") and "t" or "n", arguments = arguments}
  end
  return list
end

-- The error a wrapper raises for the argument at `position`, blamed on its caller.
local function refuse(name, position, kind, value)
  if kind == "t" and type(value) == "string" then
    error(("%s: argument %d holds a zero byte"):format(name, position), 3)
  end
  error(("%s: argument %d is a %s, not a %s"):format(
    name, position, kind == "t" and "text" or "number", type(value)), 3)
end

-- Whether the double that a float read of the bytes at `at` returns is a NaN that LuaJIT
-- reserves: sign set, exponent all ones and the top five mantissa bits, the quiet bit
-- forced on, 0b10010 or above.
local reserved_nan = {
  [4] = function(at)
    return at[3] == 0xff and at[2] >= 0x80 and bit.band(bit.rshift(at[2], 2), 0x0f) >= 2
  end,
  [8] = function(at)
    return at[7] == 0xff and at[6] >= 0xf0 and bit.band(at[6], 0x07) ~= 0
  end,
}
local bytes = ffi.typeof("const uint8_t *")
local LUAJIT_NAN = ffi.new("union { uint64_t u; double d; }", {0xfff8000000000000ULL}).d

-- A float read that never hands LuaJIT a reserved NaN. Where the read would succeed (a
-- buffer in use, enough bytes, no error code) and give such a NaN, the position moves on as
-- the read would have moved it, and LuaJIT's own NaN is the result. It costs three calls
-- more than the read itself, so the reads below take it only for NaNs and subnormal floats.
local function guarded_float_read(C, raw, size)
  local is_reserved = reserved_nan[size]
  return function(id)
    local position = C.buffer_getpos(id)
    if position >= 0 and position + size <= C.buffer_getlength(id)
        and is_reserved(ffi.cast(bytes, C.buffer_tostring(id)) + position)
        and C.buffer_geterror(id) == 0 then
      C.buffer_setpos(id, position + size)
      return LUAJIT_NAN
    end
    return raw(id)
  end
end

local band = bit.band

-- The float32 read takes the bits through buffer_read_uint32, which reads as many bytes,
-- fails alike (0, the position kept, error code 1 when too few bytes remain, nothing while
-- the code is set) and answers -1 for no buffer, but returns an integer, which LuaJIT holds
-- safely. The bits become the float through this scratch union, a store and a load with no
-- arithmetic, so no floating-point mode of the host changes them.
local scratch = ffi.new("union { float f32; uint32_t bits; }")

-- One call. A 0 is a failed read or +0, both 0 from the float read too. A normal float,
-- a zero or an infinity widens exactly in any mode; a subnormal would not under
-- denormals-are-zero, and a NaN may be reserved, so for those the position goes back and
-- the guarded read takes over. The first test catches both exponents, 0 and all ones, at
-- once (adding one to the exponent field leaves it 0 or 1 only for those), so the common
-- path takes one branch.
local function float32_read(C, guarded)
  local read_bits, getpos, setpos = C.buffer_read_uint32, C.buffer_getpos, C.buffer_setpos
  return function(id)
    local bits = read_bits(id)
    if bits <= 0 then return bits end
    if band(bits + 0x800000, 0x7f000000) == 0 then
      local magnitude = band(bits, 0x7fffffff)
      if magnitude ~= 0 and magnitude ~= 0x7f800000 then
        setpos(id, getpos(id) - 4)
        return guarded(id)
      end
    end
    scratch.bits = bits
    return scratch.f32
  end
end

-- One call. buffer_read_data of 8 bytes reads them as the float read would and fails alike
-- (the position kept, error code 1 when too few bytes remain, nothing while the code is
-- set). Its bytes lie in the shared result text, where a load takes the double as it is, so
-- no floating-point mode of the host changes it: subnormals stay. A failure answers the
-- library's one static "", whose address is learnt at load; the error code then tells no
-- buffer (-1, as the float read answers), a refused read (0) and a result text that could
-- not be sized (no code: the guarded read reads instead). Where the exponent is all ones
-- (in word 1, the high word on every target, all little-endian), an infinity loads as the
-- rest do and a NaN goes back to the guarded read.
local function float64_read(C, guarded)
  local read_data, geterror = C.buffer_read_data, C.buffer_geterror
  local getpos, setpos = C.buffer_getpos, C.buffer_setpos
  local failed = read_data(0, 8)
  local words, double = ffi.typeof("const uint32_t *"), ffi.typeof("const double *")
  return function(id)
    local at = read_data(id, 8)
    if at ~= failed then
      if band(ffi.cast(words, at)[1], 0x7ff00000) ~= 0x7ff00000 then
        return ffi.cast(double, at)[0]
      end
      -- The exponent is all ones. Tested apart from the common case, which then costs a
      -- 32-bit LuaJIT's trace a tenth less.
      local word = ffi.cast(words, at)
      if band(word[1], 0xfffff) == 0 and word[0] == 0 then return ffi.cast(double, at)[0] end
      setpos(id, getpos(id) - 8)
      return guarded(id)
    end
    local code = geterror(id)
    if code < 0 then return -1 end
    if code > 0 then return 0 end
    return guarded(id)
  end
end

local FLOAT_READS = {buffer_read_float32 = {size = 4, make = float32_read},
                     buffer_read_float64 = {size = 8, make = float64_read}}

-- buffer_read_data as a Lua string of exactly the bytes read, zeros included: a read that
-- succeeded leaves all of them in the result text, and a failure answers the library's one
-- static "", which the result text never is. The count is len as the library takes it,
-- truncated toward zero (NaN and anything below 1 read no byte); a success means it is
-- below 2^31.
local function data_read(C)
  local read_data, copy, floor = C.buffer_read_data, ffi.string, math.floor
  local failed = read_data(0, 0)
  return function(id, len)
    local at = read_data(id, len)
    if at == failed then return "" end
    return copy(at, len > 0 and floor(len) or 0)
  end
end

-- The source of one export's wrapper: a function of exactly its arguments that checks
-- each and calls the raw function (copying its text result where `copies`), so that
-- LuaJIT can compile it into the caller's trace (a variadic one would abort the trace).
local function wrapper_source(export, copies)
  local parameters, checks = {}, {}
  for position, kind in ipairs(export.arguments) do
    local a = "a" .. position
    parameters[position] = a
    if kind == "t" then
      checks[#checks + 1] = ("  if type(%s) ~= 'string' or find(%s, '\\0', 1, true) then " ..
        "refuse(name, %d, 't', %s) end"):format(a, a, position, a)
    else
      checks[#checks + 1] = ("  if type(%s) ~= 'number' then refuse(name, %d, 'n', %s) end")
        :format(a, position, a)
    end
  end
  local list = table.concat(parameters, ", ")
  local call = copies and ("copy(raw(%s))"):format(list) or ("raw(%s)"):format(list)
  return ("local raw, name, refuse, find, copy = ...\nreturn function(%s)\n%s\n  return %s\nend\n")
    :format(list, table.concat(checks, "\n"), call)
end

local function wrap(C, export)
  local raw = C[export.name]  -- resolved now, so a missing export fails the load
  local float_read = FLOAT_READS[export.name]
  if float_read then raw = float_read.make(C, guarded_float_read(C, raw, float_read.size)) end
  local copies = export.result == "t"
  if export.name == "buffer_read_data" then raw, copies = data_read(C), false end
  local make = assert(loadstring(wrapper_source(export, copies), "=bufkit." .. export.name))
  return make(raw, export.name, refuse, string.find, ffi.string)
end

-- The release's name of the platform this LuaJIT runs on, by its own bitness:
-- linux-x86_64, linux-i386, linux-arm64, linux-armhf, windows-x64 or windows-x86.
function bufkit.platform_name()
  local names = {
    Linux = {x64 = "linux-x86_64", x86 = "linux-i386", arm64 = "linux-arm64", arm = "linux-armhf"},
    Windows = {x64 = "windows-x64", x86 = "windows-x86"},
  }
  local name = (names[jit.os] or {})[jit.arch]
  if name == nil then
    error(("bufkit has no library built for %s on %s: pass the path of one to load()")
      :format(jit.os, jit.arch), 2)
  end
  return name
end

-- The library shipped for this platform, found as the Python package finds it: beside
-- this file (alone, or in a folder named after the platform), or in the release folder
-- whose bindings/lua holds it (the all-platforms zip's folder of the platform, a
-- platform's archive's lib/ or bin/), or in the source tree's build folders (a build for
-- this platform from its own preset, or for a 64-bit LuaJIT the release preset's).
function bufkit.bundled_library()
  local name = bufkit.platform_name()
  local windows = jit.os == "Windows"
  local file = windows and "bufkit.dll" or "libbufkit.so"
  local here = debug.getinfo(1, "S").source:match("^@(.*[/\\])") or "./"
  local release = here .. "../../"
  local candidates = {here .. file, here .. name .. "/" .. file, release .. name .. "/" .. file,
                      release .. (windows and "bin/" or "lib/") .. file,
                      release .. "build/" .. name .. "/" .. file}
  if not windows and ffi.abi("64bit") then
    candidates[#candidates + 1] = release .. "build/release/" .. file
  end
  for _, candidate in ipairs(candidates) do
    local found = io.open(candidate, "rb")
    if found then
      found:close()
      return candidate
    end
  end
  error(("no bufkit library for %s beside the binding (%s): pass its path to load()")
    :format(name, table.concat(candidates, ", ")), 2)
end

-- Loads the library file at `path`, or with no path the library shipped for this
-- platform, and declares every export.
function bufkit.load(path)
  local C = ffi.load(path or bufkit.bundled_library())
  local library = {C = C}
  for _, export in ipairs(bufkit.declarations()) do library[export.name] = wrap(C, export) end
  return library
end

return bufkit
