-- buffer_read_data through the LuaJIT binding gives exactly the bytes read, zeros included,
-- and fails as the library does. Contents of 0 to 70 bytes with a zero at the start, in
-- the middle and at the end are each read whole from the start; then the refusals. Prints
-- one line, fails with the first wrong result.
--
--   luajit test_read_data.lua LIBRARY
local here = arg[0]:match("^(.*[/\\])") or "./"
package.path = here .. "?.lua;" .. package.path
local lib = require("bufkit").load(arg[1])

local function show(text)
  return (text:gsub(".", function(c) return ("%02x"):format(c:byte()) end))
end

-- Non-zero bytes, with a zero at `zero` (1-based) when given.
local function content(length, zero)
  local bytes = {}
  for i = 1, length do bytes[i] = string.char(i == zero and 0 or (i * 37) % 255 + 1) end
  return table.concat(bytes)
end

local function expect(what, wanted, got)
  if wanted ~= got then
    error(("%s: wanted %s, got %s"):format(what, tostring(wanted), tostring(got)), 2)
  end
end

local id = lib.buffer_create()
local cases = 0
for length = 0, 70 do
  for _, zero in ipairs({1, math.floor((length + 1) / 2), length}) do
    local bytes = content(length, zero)
    lib.buffer_clear(id)
    lib.buffer_write_hex(id, show(bytes))
    lib.buffer_setpos(id, 0)
    local what = ("%d bytes, zero at %d"):format(length, zero)
    expect(what, show(bytes), show(lib.buffer_read_data(id, length)))
    expect(what .. ": position", length, lib.buffer_getpos(id))
    expect(what .. ": error code", 0, lib.buffer_geterror(id))
    cases = cases + 1
  end
end

-- Each refusal or edge over the content 00 41 00: the arguments, the text, the position
-- and the error code after it; each starts at position 0 with the error code clear.
local refusals = {
  {id, 4, "", 0, 1},            -- fewer than len bytes remain: position kept, code 1
  {id, 2.9, "\0A", 2, 0},       -- len truncated toward zero
  {id, 0/0, "", 0, 0},          -- NaN reads no byte
  {id, -1, "", 0, 0},           -- nor does a negative len
  {id, 2^31, "", 0, 0},         -- no result that long: the buffer untouched
  {0, 1, "", 0, 0},             -- no buffer in use (the position shown is id's)
  {101, 1, "", 0, 0},
}
for _, case in ipairs(refusals) do
  lib.buffer_clear(id)
  lib.buffer_write_hex(id, "004100")
  lib.buffer_setpos(id, 0)
  local what = ("buffer_read_data(%s, %s)"):format(tostring(case[1]), tostring(case[2]))
  expect(what, show(case[3]), show(lib.buffer_read_data(case[1], case[2])))
  expect(what .. ": position", case[4], lib.buffer_getpos(id))
  expect(what .. ": error code", case[5], lib.buffer_geterror(id))
end
-- While the error code is set, a read that would fit is refused too.
lib.buffer_setpos(id, 3)
lib.buffer_read_data(id, 1)
lib.buffer_setpos(id, 0)
expect("a read while the error code is set", "", lib.buffer_read_data(id, 1))
expect("its position", 0, lib.buffer_getpos(id))
for _, wrong in ipairs({{id, "1"}, {"1", 1}, {id}}) do
  expect("buffer_read_data(" .. #wrong .. " values) refused", false,
         pcall(lib.buffer_read_data, wrong[1], wrong[2]))
end
lib.buffer_destroy(id)
print(("luajit: buffer_read_data gives every byte read in %d contents, and %d refusals as the library's")
  :format(cases, #refusals + 1))
