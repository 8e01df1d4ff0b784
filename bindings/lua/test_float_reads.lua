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

local bits = ffi.new("union { uint64_t u; double d; }")
local QUIET = 0x0008000000000000ULL

-- The bytes to store, little-endian, and the bits of the double the library's read gives
-- (or its quieted form, which a 32-bit x86 host receives).
local cases = {}
local function add(size, stored, widened)
  local hex = {}
  for i = 0, size - 1 do hex[#hex + 1] = ("%02x"):format(tonumber(bit.band(bit.rshift(stored, 8 * i), 0xff))) end
  cases[#cases + 1] = {size = size, hex = table.concat(hex), widened = widened}
end
for _, sign in ipairs({0ULL, 1ULL}) do
  for top = 0, 31 do  -- the mantissa's top five bits, under an exponent of all ones
    for _, low in ipairs({0ULL, 1ULL, 0x00007fffffffffffULL}) do
      local stored = bit.bor(bit.lshift(sign, 63), bit.lshift(0x7ffULL, 52), bit.lshift(top + 0ULL, 47), low)
      if stored ~= bit.bor(bit.lshift(sign, 63), bit.lshift(0x7ffULL, 52)) then add(8, stored, stored) end
    end
    for _, low in ipairs({0ULL, 1ULL, 0x3ffffULL}) do
      local stored = bit.bor(bit.lshift(sign, 31), bit.lshift(0xffULL, 23), bit.lshift(top + 0ULL, 18), low)
      local mantissa = bit.band(stored, 0x7fffffULL)
      if mantissa ~= 0 then
        add(4, stored, bit.bor(bit.lshift(sign, 63), bit.lshift(0x7ffULL, 52), bit.lshift(mantissa, 29), QUIET))
      end
    end
  end
end
add(8, 0x3ff8000000000000ULL, 0x3ff8000000000000ULL)  -- 1.5, and an infinity
add(8, 0xfff0000000000000ULL, 0xfff0000000000000ULL)
add(4, 0x3fc00000ULL, 0x3ff8000000000000ULL)

local function reserved(widened)
  return bit.rshift(bit.bor(widened, QUIET), 47) >= 0x1fff2ULL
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
    bits.d = value
    local expected = reserved(case.widened) and 0xfff8000000000000ULL or case.widened
    if bits.u ~= expected and (reserved(case.widened) or bits.u ~= bit.bor(expected, QUIET)) then
      fail(case, ("bits %s, not %s"):format(bit.tohex(bits.u), bit.tohex(expected)))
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
