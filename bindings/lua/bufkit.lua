-- bufkit for LuaJIT, through its FFI.
--
--   local bufkit = require("bufkit").load("path/to/libbufkit.so")  -- or bufkit.dll
--   local id = bufkit.buffer_create()
--   bufkit.buffer_write_data(id, "caf\xc3\xa9\xff")  -- texts are Lua strings: bytes
--   bufkit.buffer_tostring(id)                      --> "caf\xc3\xa9\xff"
--
-- Every export is a function of the same name. Numbers are Lua numbers. Texts go in and
-- come out as Lua strings, which are bytes, never decoded, so every byte value survives.
-- A text result is copied into a new Lua string (ffi.string) before the function returns,
-- so it stays valid whatever the library does next.
--
-- A value of the wrong kind (a number where a text belongs, or the reverse), or a text
-- holding a zero byte, which would reach the library cut short, raises an error.
--
-- The loaded library's `C` field is the raw FFI namespace. Its text results are borrowed
-- `const char *` cdata pointing into the library's memory: valid only as docs/api.md's
-- lifetime table says (a buffer's text until that buffer is lengthened, cleared or
-- destroyed; the shared result text until the next computed text), so copy them with
-- ffi.string before the next call.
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

local function wrap(C, export)
  local name, arguments, result = export.name, export.arguments, export.result
  local raw = C[name]  -- resolved now, so a missing export fails the load
  return function(...)
    local count = select("#", ...)
    if count ~= #arguments then
      error(("%s takes %d arguments, not %d"):format(name, #arguments, count), 2)
    end
    for position, kind in ipairs(arguments) do
      local value = select(position, ...)
      if kind == "t" then
        -- The FFI refuses a number for a const char * itself, but passes a string's bytes
        -- only up to its first zero.
        if type(value) ~= "string" then
          error(("%s: argument %d is a text, not a %s"):format(name, position, type(value)), 2)
        end
        if value:find("\0", 1, true) then
          error(("%s: argument %d holds a zero byte"):format(name, position), 2)
        end
      elseif type(value) ~= "number" then
        error(("%s: argument %d is a number, not a %s"):format(name, position, type(value)), 2)
      end
    end
    if result == "t" then return ffi.string(raw(...)) end
    return raw(...)
  end
end

-- Loads the library file at `path` and declares every export.
function bufkit.load(path)
  local C = ffi.load(path)
  local library = {C = C}
  for _, export in ipairs(bufkit.declarations()) do library[export.name] = wrap(C, export) end
  return library
end

return bufkit
