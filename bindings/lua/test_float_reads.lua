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
-- error code already set, no such buffer.
lib.buffer_clear(id)
lib.buffer_write_hex(id, "ffffffffffffff")
lib.buffer_setpos(id, 0)
assert(lib.buffer_read_float64(id) == 0 and lib.buffer_geterror(id) == 1 and lib.buffer_getpos(id) == 0,
       "a float64 read of 7 bytes must fail with error code 1")
assert(lib.buffer_read_float32(id) == 0 and lib.buffer_getpos(id) == 0,
       "a float32 read with the error code set must give 0")
lib.buffer_destroy(id)
assert(lib.buffer_read_float32(id) == -1 and lib.buffer_read_float64(id) == -1,
       "a float read of a destroyed buffer must give -1")
print(("luajit: %d float reads of NaN patterns, interpreted and compiled, each a number"):format(#cases))
