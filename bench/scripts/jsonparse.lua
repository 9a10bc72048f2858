-- A JSON-like text parser: a document of nested objects, arrays, numbers and strings is written
-- out once and parsed back by recursive descent over bytes, forty times; a walk over the parsed
-- values gives the checksum (the same work as jsonparse.js).
local DIGITS = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}
local NAMES = {"id", "name", "tags", "score", "child", "flag"}
local ARRAY = {}

local function decimal(n)
  local d = n % 10
  if n < 10 then return DIGITS[d + 1] end
  return decimal((n - d) // 10) .. DIGITS[d + 1]
end

local function write(out, depth, seed)
  if depth == 0 then
    if seed % 3 == 0 then
      out[#out + 1] = "\"" .. NAMES[seed % 6 + 1] .. decimal(seed % 97) .. "\""
    else
      out[#out + 1] = decimal(seed % 10007)
    end
    return
  end
  if depth % 2 == 0 then
    out[#out + 1] = "["
    for i = 0, 3 do
      if i > 0 then out[#out + 1] = ", " end
      write(out, depth - 1, (seed * 31 + i * 7) % 100003)
    end
    out[#out + 1] = "]"
  else
    out[#out + 1] = "{"
    for i = 0, 3 do
      if i > 0 then out[#out + 1] = ", " end
      out[#out + 1] = "\"" .. NAMES[(seed + i) % 6 + 1] .. DIGITS[i + 1] .. "\": "
      write(out, depth - 1, (seed * 17 + i * 13) % 100003)
    end
    out[#out + 1] = "}"
  end
end

local function parse(s)
  local pos = 1
  local byte = string.byte
  local function skip()
    while byte(s, pos) == 32 do pos = pos + 1 end
  end
  local function text()
    pos = pos + 1
    local start = pos
    while byte(s, pos) ~= 34 do pos = pos + 1 end
    local t = string.sub(s, start, pos - 1)
    pos = pos + 1
    return t
  end
  local function number()
    local n = 0
    local c = byte(s, pos)
    while c and c >= 48 and c <= 57 do
      n = n * 10 + (c - 48)
      pos = pos + 1
      c = byte(s, pos)
    end
    return n
  end
  local value
  value = function()
    skip()
    local c = byte(s, pos)
    if c == 123 then
      pos = pos + 1
      local o = {}
      while true do
        skip()
        local key = text()
        skip()
        pos = pos + 1
        o[key] = value()
        skip()
        local d = byte(s, pos)
        pos = pos + 1
        if d == 125 then return o end
      end
    end
    if c == 91 then
      pos = pos + 1
      local a = setmetatable({}, ARRAY)
      while true do
        a[#a + 1] = value()
        skip()
        local d = byte(s, pos)
        pos = pos + 1
        if d == 93 then return a end
      end
    end
    if c == 34 then return text() end
    return number()
  end
  return value()
end

local function walk(v)
  local kind = type(v)
  if kind == "number" then return v end
  if kind == "string" then return #v * 7 + string.byte(v, 1) end
  local t = 0
  if getmetatable(v) == ARRAY then
    for i = 1, #v do t = (t + walk(v[i]) * i) % 1000003 end
    return t
  end
  for k, x in pairs(v) do t = (t + walk(x) + #k) % 1000003 end
  return t
end

local function run(passes)
  local out = {}
  write(out, 6, 1)
  local s = table.concat(out)
  local total = #s
  for p = 0, passes - 1 do
    total = (total + walk(parse(s)) + p) % 1000003
  end
  return total
end

print(run(40))
