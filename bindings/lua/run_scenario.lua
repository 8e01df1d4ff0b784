-- Runs the bindings' shared scenario (bindings/scenario/calls.txt, whose head describes it)
-- through the LuaJIT binding and prints the transcript, which must equal the reference
-- host's byte for byte.
--
--   luajit run_scenario.lua LIBRARY SCENARIO SCRATCH_DIR
--   luajit run_scenario.lua LIBRARY --declarations
local here = arg[0]:match("^(.*[/\\])") or "./"
package.path = here .. "?.lua;" .. package.path
local ffi = require("ffi")
local bufkit = require("bufkit")

if arg[2] == "--declarations" then
  for _, export in ipairs(bufkit.declarations()) do
    io.write(export.name, "(", table.concat(export.arguments, ", "), ") -> ", export.result, "\n")
  end
  return
end

local bits = ffi.new("union { double d; struct { uint32_t low, high; } w; }")  -- little-endian

local function from_bits(hex)
  bits.w.high, bits.w.low = tonumber(hex:sub(1, 8), 16), tonumber(hex:sub(9, 16), 16)
  return bits.d
end

local numbers = {nan = from_bits("7ff8000000000000"), ["-nan"] = from_bits("fff8000000000000"),
                 inf = math.huge, ["-inf"] = -math.huge}

local function unescape(text)
  return (text:gsub("\\x(%x%x)", function(hex) return string.char(tonumber(hex, 16)) end))
end

local function parse(token, scratch)
  local first = token:sub(1, 1)
  if first == '"' then return unescape(token:sub(2, -2)) end
  if first == "@" then return scratch .. "/" .. unescape(token:sub(2)) end
  if numbers[token] then return numbers[token] end
  if token:sub(1, 4) == "f64:" then return from_bits(token:sub(5)) end
  return tonumber(token)
end

local function show(result)
  if type(result) == "string" then
    return '"' .. result:gsub(".", function(c)
      local byte = c:byte()
      if byte < 0x21 or byte > 0x7e or c == '"' or c == "\\" then return ("\\x%02x"):format(byte) end
    end) .. '"'
  end
  if result ~= result then return "nan" end
  -- Whole numbers up to 2^53 in decimal; everything else (-0 included) as its bits.
  if result == math.floor(result) and math.abs(result) <= 2 ^ 53 and not (result == 0 and 1 / result < 0) then
    return ("%d"):format(result)
  end
  bits.d = result
  return ("f64:%s%s"):format(bit.tohex(bits.w.high, 8), bit.tohex(bits.w.low, 8))
end

local library, scenario, scratch = arg[1], arg[2], arg[3]
local lib = bufkit.load(library)
for line in io.lines(scenario) do
  line = line:gsub("\r$", "")
  if line == "" or line:sub(1, 1) == "#" then
    io.write(line, "\n")
  else
    local words = {}
    for word in line:gmatch("%S+") do words[#words + 1] = word end
    local values = {}
    for i = 2, #words do values[i - 1] = parse(words[i], scratch) end
    local ok, result = pcall(lib[words[1]], unpack(values, 1, #words - 1))
    io.write(line, " -> ", ok and show(result) or "rejected", "\n")
  end
end
