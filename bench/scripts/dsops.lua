-- The ds built-ins' everyday work done with Lua 5.4's tables, 3 times over: a table of 100,000
-- string keys filled, looked up, walked with next and half cleared; an array of 100,000 numbers
-- filled, read, searched and sorted; a 300 x 300 grid in one array filled and read back. Lua
-- arrays count from 1; element i here is element i - 1 of the JavaScript version.
local function run(passes)
  local n = 100000
  local checksum = 0
  local x = 12345
  for p = 1, passes do
    local m, size = {}, 0
    for i = 0, n - 1 do
      local k = "k" .. i
      if m[k] == nil then m[k] = i % 1000; size = size + 1 end
    end
    local found = 0
    for i = 0, n - 1 do found = found + m["k" .. (i * 7) % n] end
    local walked, count = 0, 0
    local k = next(m)
    while k ~= nil do
      walked = walked + m[k]
      count = count + 1
      k = next(m, k)
    end
    for i = 0, n - 1, 2 do
      local key = "k" .. i
      if m[key] ~= nil then m[key] = nil; size = size - 1 end
    end
    local left = size

    local l = {}
    for i = 1, n do
      x = (x * 16807) % 2147483647
      l[i] = x % n
    end
    local sum = 0
    for i = 1, n do sum = sum + l[i] end
    local at = -1
    for i = 1, n do if l[i] == 500 then at = i - 1; break end end
    table.sort(l)
    local ends = l[1] + l[n] * 3 + l[n // 2 + 1] * 7

    local g = {}
    for j = 0, 299 do for i = 0, 299 do g[i + j * 300 + 1] = (i * j) % 7 end end
    local cells = 0
    for i = 0, 299 do for j = 0, 299 do cells = cells + g[i + j * 300 + 1] end end

    checksum = (checksum + found + walked * 3 + count * 5 + left * 7 + sum % 1000003 + at + ends + cells) % 1000003
  end
  return checksum
end

print(run(3))
