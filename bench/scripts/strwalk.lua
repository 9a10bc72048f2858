-- Walking a 10,000-character string: the byte at every position, a plain find from spread-out
-- starts and short substrings, twenty times (the same work as strwalk.js).
local LETTERS = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                 "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"}

local function make(size)
  local parts = {}
  for i = 0, size - 1 do
    parts[#parts + 1] = LETTERS[(i * 7) % 26 + 1]
  end
  return table.concat(parts)
end

local function run(size, passes)
  local s = make(size)
  local total = 0
  for p = 0, passes - 1 do
    for i = 0, #s - 1 do
      total = (total + string.byte(s, i + 1) * (p + 1)) % 1000003
    end
    for i = 0, 999 do
      local found = string.find(s, LETTERS[i % 26 + 1], (i * 13) % size + 1, true)
      local k = found and found - 1 or -1
      total = (total + k + 1) % 1000003
    end
    for i = 0, 999 do
      local start = (i * 7) % size
      local piece = string.sub(s, start + 1, math.min(start + 20, size))
      total = (total + #piece + string.byte(piece, 1)) % 1000003
    end
  end
  return total
end

print(run(10000, 20))
