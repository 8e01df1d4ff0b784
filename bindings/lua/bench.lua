-- Times each wrapper against the raw FFI call it wraps, in one run, and prints the ratio.
-- The wrappers are meant to stay within 2x a raw call; this is a measurement to read, not
-- a test (nothing here fails on a number).
--
--   luajit bindings/lua/bench.lua LIBRARY [CALLS]
local here = arg[0]:match("^(.*[/\\])") or "./"
package.path = here .. "?.lua;" .. package.path
local bufkit = require("bufkit")
local sink = require("ffi").new("double[1]")

local lib = bufkit.load(arg[1])
local C = lib.C
local calls = tonumber(arg[2]) or 10000000
local id = lib.buffer_create()
-- Two doubles whose bytes differ in kind: 1.5 starts with four zero bytes, 0.1 with none.
lib.buffer_write_float64(id, 1.5)
lib.buffer_write_float64(id, 0.1)
lib.buffer_write_float32(id, 1.5)

-- Each case is one loop of `calls` iterations on an unchanging buffer, so that no call
-- depends on the one before (a read's position is put back). Every loop is compiled
-- on its own, from its own source, so that the raw and the wrapped loops get a trace each.
-- A float read's result is dropped in one case and stored (`sink`, written each iteration,
-- never read) in the others, as a host uses it: a dropped result lets the raw loop skip
-- handling it, while the wrapper's tests of the bits stay.
local cases = {
  "f.buffer_getpos(id)",
  "f.buffer_setpos(id, 0)",
  "f.buffer_exists(id)",
  "f.buffer_read_int32(id) f.buffer_setpos(id, 0)",
  "f.buffer_read_float64(id) f.buffer_setpos(id, 0)",
  "sink[0] = f.buffer_read_float64(id) f.buffer_setpos(id, 0)",
  "f.buffer_setpos(id, 8) sink[0] = f.buffer_read_float64(id)",
  "f.buffer_setpos(id, 16) sink[0] = f.buffer_read_float32(id)",
  "f.md5_readstring('abc')",
  "f.buffer_tostring(id)",
}

local function seconds(body, f)
  local run = assert(loadstring("local f, id, calls, sink = ...\nfor _ = 1, calls do " .. body .. " end"))
  run(f, id, calls / 10, sink)  -- warm up: the trace is recorded here
  local start = os.clock()
  run(f, id, calls, sink)
  return os.clock() - start
end

io.write(("%-56s %8s %10s %6s\n"):format("calls in each iteration", "raw ns", "wrapper ns", "ratio"))
for _, body in ipairs(cases) do
  local raw, wrapped = seconds(body, C), seconds(body, lib)
  io.write(("%-56s %8.1f %10.1f %6.2f\n"):format(body:gsub("f%.", ""), raw / calls * 1e9,
                                                  wrapped / calls * 1e9, wrapped / raw))
end
io.write("buffer_tostring: the wrapper copies the text (ffi.string); the raw call does not\n")
lib.buffer_destroy(id)
