-- The Kel array built-ins on everyday work, done with Lua 5.4's table library: filling and growing
-- arrays, inserting and deleting, copies, searches, deduplication, sorting by value and with a
-- comparator, and the callback walks (map, filter, reduce, foreach), over arrays of 2,000 numbers,
-- 300 times. Lua arrays count from 1; element i here is element i - 1 of the JavaScript version.
local function map(a, f)
  local r = {}
  for i = 1, #a do r[i] = f(a[i], i - 1) end
  return r
end
local function filter(a, f)
  local r, n = {}, 0
  for i = 1, #a do
    if f(a[i], i - 1) then n = n + 1; r[n] = a[i] end
  end
  return r
end
local function reduce(a, f, s)
  for i = 1, #a do s = f(s, a[i], i - 1) end
  return s
end
local function foreach(a, f)
  for i = 1, #a do f(a[i], i - 1) end
end
local function unique(a)
  local seen, r, n = {}, {}, 0
  for i = 1, #a do
    local v = a[i]
    if not seen[v] then seen[v] = true; n = n + 1; r[n] = v end
  end
  return r
end
local function index_of(a, v)
  for i = 1, #a do if a[i] == v then return i - 1 end end
  return -1
end

local function run(size, passes)
  local checksum = 0
  local x = 12345
  for p = 0, passes - 1 do
    local a = {}
    for i = 1, size do
      x = (x * 16807) % 2147483647
      a[i] = x % 1000
    end
    local b = {}
    for i = 1, size do b[i] = 0 end
    table.move(a, 1, size, 1, b)
    table.insert(b, 11, 3)
    table.insert(b, 11, 2)
    table.insert(b, 11, 1)
    table.remove(b, 21)
    table.remove(b, 21)
    table.remove(b, 21)
    local doubled = map(a, function(v) return v * 2 end)
    local evens = filter(doubled, function(v) return v % 4 == 0 end)
    local total = reduce(a, function(s, v) return s + v end, 0)
    local odd = 0
    foreach(a, function(v) if v % 2 == 1 then odd = odd + 1 end end)
    local distinct = unique(a)
    local at = index_of(a, 500)
    table.sort(b)
    table.sort(doubled, function(u, v) return v < u end)
    checksum = (checksum + total + odd * 3 + #evens * 5 + #distinct * 7 + at +
      b[1] + b[size] * 11 + doubled[1] * 13) % 1000003
  end
  return checksum
end

print(run(2000, 300))
