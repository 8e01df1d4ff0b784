-- The float reads of the LuaJIT binding over every NaN whose top bits LuaJIT may reserve for
-- its type tags, interpreted and compiled alike: each result is a number, a NaN where the
-- bytes hold one, with the library's bits unless they fall in the reserved range, and the
-- position moves as the library's read moves it. Prints one line, fails with the first
-- wrong result.
--
--   luajit test_float_reads.lua LIBRARY
local here = arg[0]:match("^(.*[/\\])") or "./"
package.path = here .. "?.lua;" .. package.path
local ffi = require("ffi")
local lib = require("bufkit").load(arg[1])

-- Plain Lua numbers and strings only: 64-bit cdata arithmetic is what a compiled 32-bit
-- LuaJIT gets wrong, and the expectations must not depend on it.
local bits = ffi.new("union { double d; struct { uint32_t low, high; } w; }")  -- little-endian
local function hex_of(value)
  bits.d = value
  return bit.tohex(bits.w.high, 8) .. bit.tohex(bits.w.low, 8)
end
local function bytes_hex(list)
  local hex = {}
  for i, byte in ipairs(list) do hex[i] = ("%02x"):format(byte) end
  return table.concat(hex)
end
local function double_hex(high, low)
  return bit.tohex(high, 8) .. bit.tohex(low, 8)
end
local QUIET = 0x80000  -- the quiet bit of a double's upper word

-- Each case: the bytes to store (little-endian), the bits of the double the library's read
-- gives and their quieted form (which a 32-bit x86 host receives), and whether those fall
-- in LuaJIT's reserved range: sign set, exponent all ones and the top five mantissa bits,
-- the quiet bit forced on, 0b10010 or above.
local cases = {}
for sign = 0, 1 do
  for top = 0, 31 do  -- the mantissa's top five bits, under an exponent of all ones
    local reserved = sign == 1 and bit.bor(top, 16) >= 18
    for _, low in ipairs({0, 1, 2}) do  -- nothing below them, a lowest bit, every bit
      if top ~= 0 or low ~= 0 then  -- an infinity, not a NaN
        local fill = low == 2 and 0xff or 0
        local stored = {low == 1 and 1 or fill, fill, fill, fill, fill,
                        (top % 2) * 128 + (low == 2 and 0x7f or 0), 0xf0 + math.floor(top / 2),
                        sign * 128 + 0x7f}
        local high = sign * 2 ^ 31 + 0x7ff * 2 ^ 20 + top * 2 ^ 15 + (low == 2 and 0x7fff or 0)
        local low_word = low == 2 and 0xffffffff or low
        cases[#cases + 1] = {size = 8, hex = bytes_hex(stored), reserved = reserved,
                             widened = double_hex(high, low_word),
                             quieted = double_hex(bit.bor(high, QUIET), low_word)}
        -- The float32 with the same top bits: its 18 lower mantissa bits as `low` says.
        local low18 = low == 2 and 0x3ffff or low
        local mantissa = top * 2 ^ 18 + low18
        stored = {low18 % 256, math.floor(low18 / 256) % 256, 0x80 + top * 4 + math.floor(low18 / 65536),
                  sign * 128 + 0x7f}
        high = sign * 2 ^ 31 + 0x7ff * 2 ^ 20 + math.floor(mantissa / 8)
        low_word = (mantissa % 8) * 2 ^ 29
        cases[#cases + 1] = {size = 4, hex = bytes_hex(stored), reserved = reserved,
                             widened = double_hex(bit.bor(high, QUIET), low_word),
                             quieted = double_hex(bit.bor(high, QUIET), low_word)}
      end
    end
  end
end
for _, case in ipairs({{8, "000000000000f83f", "3ff8000000000000"}, {8, "000000000000f0ff", "fff0000000000000"},
                       {4, "0000c03f", "3ff8000000000000"}}) do  -- 1.5, an infinity, 1.5
  cases[#cases + 1] = {size = case[1], hex = case[2], widened = case[3], quieted = case[3]}
end

local function fail(case, message)
  error(("buffer_read_float%d of %s: %s"):format(case.size * 8, case.hex, message), 0)
end

local id = lib.buffer_create()
local read = {[4] = lib.buffer_read_float32, [8] = lib.buffer_read_float64}
-- Enough rounds that LuaJIT compiles the loop: the first rounds run interpreted.
for _ = 1, 200 do
  for _, case in ipairs(cases) do
    lib.buffer_clear(id)
    lib.buffer_write_hex(id, "ab" .. case.hex)
    lib.buffer_setpos(id, 1)
    local value = read[case.size](id)
    if type(value) ~= "number" then fail(case, "a " .. type(value) .. ", not a number") end
    local got = hex_of(value)
    if case.reserved then
      if got ~= "fff8000000000000" then fail(case, "bits " .. got .. ", not LuaJIT's NaN") end
    elseif got ~= case.widened and got ~= case.quieted then
      fail(case, ("bits %s, not %s"):format(got, case.widened))
    end
    if lib.buffer_getpos(id) ~= 1 + case.size or lib.buffer_geterror(id) ~= 0 then
      fail(case, "the position or error code differs from the library's read")
    end
  end
end

-- Where the read fails, the library answers, whatever the bytes: too few bytes left, an
-- error code already set.
lib.buffer_clear(id)
lib.buffer_write_hex(id, "ffffffffffffff")
lib.buffer_setpos(id, 0)
assert(lib.buffer_read_float64(id) == 0 and lib.buffer_geterror(id) == 1 and lib.buffer_getpos(id) == 0,
       "a float64 read of 7 bytes must fail with error code 1")
assert(lib.buffer_read_float32(id) == 0 and lib.buffer_getpos(id) == 0,
       "a float32 read with the error code set must give 0")

-- Every state a read can meet, each on a twin buffer read by the raw export: the bytes of
-- a value and of its every shorter start (0..size bytes left), with the error code clear
-- and set. The wrapper must give the raw read's bits, position and error code; where the
-- raw read would hand LuaJIT a reserved NaN, it gives LuaJIT's own and moves as that read.
-- The values: common ones, zeros and words of zero bytes (a refused read answers 0 too),
-- the exponent edges (subnormals, the smallest normals, exponents 52 and 53, the largest
-- finite, infinities), and the patterns the wrapper leaves to the guarded read (subnormal
-- floats, NaNs).
local values = {
  [8] = {"000000000000f83f", "9a9999999999b93f", "000000000000f8bf", "0000000000000000",
         "0000000000000080", "000000000000f07f", "000000000000f0ff", "0100000000000000",
         "ffffffffffff0f00", "0100000000000080", "0000000001000000", "ffffffffffffef7f",
         "0000000000001000", "000000000000f87f", "010000000000f07f", "000000000000f8ff",
         "ffffffffffffffff", "ffffffffffff5f03", "ffffffffffff4f03", "0100000000005083",
         "0123456789abcdef"},
  [4] = {"0000c03f", "0000c0bf", "00000000", "00000080", "0000807f", "000080ff", "01000000",
         "ffff7f00", "01000080", "00008000", "ffff7f7f", "0000c07f", "0100807f", "0000c0ff",
         "ffffffff", "ffffbfff"},
}
local raw = {[4] = lib.C.buffer_read_float32, [8] = lib.C.buffer_read_float64}
local function is_reserved_hex(size, hex)  -- the little-endian bytes' top bits, as above
  local top = tonumber(hex:sub(2 * size - 1, 2 * size) .. hex:sub(2 * size - 3, 2 * size - 2), 16)
  if size == 8 then return top >= 0xfff0 and bit.band(top, 7) ~= 0 end
  return top >= 0xff80 and bit.band(bit.rshift(top, 2), 15) >= 2
end

local states = {}
for size, list in pairs(values) do
  for _, hex in ipairs(list) do
    for left = 0, size do
      for _, sticky in ipairs({false, true}) do
        states[#states + 1] = {size = size, hex = hex:sub(1, 2 * left), sticky = sticky,
                               reserved = left == size and not sticky and is_reserved_hex(size, hex)}
      end
    end
  end
end

local function lay_out(buffer, state)
  lib.buffer_clear(buffer)
  lib.buffer_write_hex(buffer, "ab" .. state.hex)
  if state.sticky then lib.buffer_read_uint8(buffer) end  -- past the end: error code 1
  lib.buffer_setpos(buffer, 1)
end
local function state_fail(state, message)
  error(("buffer_read_float%d of ab|%s at 1%s: %s"):format(state.size * 8, state.hex,
        state.sticky and ", error code set" or "", message), 0)
end

-- Every other round, a longer result text is made first, so that a float64 read through
-- the result text must size it anew rather than reuse its block.
local twin, longer = lib.buffer_create(), lib.buffer_create()
lib.buffer_write_data(longer, ("x"):rep(40))
local function check_states()
  for round = 1, 200 do
    for _, state in ipairs(states) do
      lay_out(id, state)
      lay_out(twin, state)
      if round % 2 == 0 then
        lib.buffer_setpos(longer, 0)
        lib.C.buffer_read_hex(longer, 40)
      end
      local value = read[state.size](id)
      if type(value) ~= "number" then state_fail(state, "a " .. type(value) .. ", not a number") end
      local expected
      if state.reserved then
        expected = "fff8000000000000"
        lib.buffer_setpos(twin, 1 + state.size)
      else
        expected = hex_of(raw[state.size](twin))
      end
      if hex_of(value) ~= expected then
        state_fail(state, ("bits %s, not %s"):format(hex_of(value), expected))
      end
      if lib.buffer_getpos(id) ~= lib.buffer_getpos(twin)
          or lib.buffer_geterror(id) ~= lib.buffer_geterror(twin) then
        state_fail(state, ("position %d, error code %d, not %d and %d"):format(
          lib.buffer_getpos(id), lib.buffer_geterror(id), lib.buffer_getpos(twin),
          lib.buffer_geterror(twin)))
      end
    end
  end
end
check_states()

-- Again with denormals-are-zero and flush-to-zero set, as a host may have set them: the
-- library's results keep subnormals, so the wrapper must not widen a float in hardware.
local modes = "the states again under denormals-are-zero"
if ffi.arch == "x64" or ffi.arch == "x86" then
  ffi.cdef("typedef struct { unsigned short control, reserved; unsigned int mxcsr; } x86_fp_modes;" ..
           "int fegetmode(x86_fp_modes *); int fesetmode(const x86_fp_modes *);")
  local ok, libm = pcall(ffi.load, "libm.so.6")
  if ok then
    local saved, flushing = ffi.new("x86_fp_modes"), ffi.new("x86_fp_modes")
    libm.fegetmode(saved)
    flushing.control, flushing.mxcsr = saved.control, bit.bor(saved.mxcsr, 0x8040)
    libm.fesetmode(flushing)
    local checked, failure = pcall(check_states)
    libm.fesetmode(saved)
    if not checked then error(failure, 0) end
  else
    print("skipped: " .. modes .. " (needs glibc's libm.so.6 for fesetmode)")
    modes = nil
  end
else
  print("skipped: " .. modes .. " (sets the x86 MXCSR only)")
  modes = nil
end

-- No such buffer: -1, as the raw reads answer, and the buffers in use are left alone.
local destroyed = lib.buffer_create()
lib.buffer_destroy(destroyed)
lay_out(id, states[1])
for _ = 1, 200 do
  for _, bad in ipairs({0, 101, 0 / 0, -1, destroyed}) do
    for size = 4, 8, 4 do
      if read[size](bad) ~= -1 or raw[size](bad) ~= -1 then
        error(("buffer_read_float%d of id %s: not -1"):format(size * 8, tostring(bad)), 0)
      end
    end
  end
end
assert(lib.buffer_getpos(id) == 1 and lib.buffer_geterror(id) == 0, "a read of no buffer moved another")
lib.buffer_destroy(longer)
lib.buffer_destroy(twin)
lib.buffer_destroy(id)
print(("luajit: %d float reads of NaN patterns and %d states against the raw reads%s, " ..
       "interpreted and compiled, each a number"):format(#cases, #states, modes and " (" .. modes .. ")" or ""))
