-- Decoding percent-escaped text one character at a time, as a URI decoder does (the same work as
-- uridecode.js): the character at every position, the escape's hex digits by their codes, the
-- result built by concatenation.
local PIECES = {"name%3Dvalue", "a+b+c", "%2Fpath%2Fto%2Ffile", "plain", "100%25", "x%20y%20z",
                "%7Bkey%7D", "semi%3Bcolon", "tab%09end", "%41%42%43"}

local function hexDigit(code)
  if code >= 48 and code <= 57 then return code - 48 end
  if code >= 65 and code <= 70 then return code - 55 end
  if code >= 97 and code <= 102 then return code - 87 end
  return -1
end

local function decode(s)
  local out = ""
  local n = #s
  local i = 0
  while i < n do
    local c = string.sub(s, i + 1, i + 1)
    local done = false
    if c == "%" and i + 2 < n then
      local high = hexDigit(string.byte(s, i + 2))
      local low = hexDigit(string.byte(s, i + 3))
      if high >= 0 and low >= 0 then
        out = out .. string.char(high * 16 + low)
        i = i + 3
        done = true
      end
    end
    if not done then
      out = out .. (c == "+" and " " or c)
      i = i + 1
    end
  end
  return out
end

local function run(passes)
  local text = ""
  for i = 1, #PIECES do
    text = text .. PIECES[i] .. "&"
  end
  local total = 0
  for p = 0, passes - 1 do
    local d = decode(text)
    for i = 0, #d - 1, 5 do
      total = (total + string.byte(d, i + 1) * (p % 7 + 1)) % 1000003
    end
    total = (total + #d) % 1000003
  end
  return total
end

print(run(20000))
