-- map, filter, reduce and forEach over 100,000 numbers, ten times, written as plain loops that
-- call a function per element.
local function map(t, f)
  local r = {}
  for i = 1, #t do
    r[i] = f(t[i], i - 1)
  end
  return r
end

local function filter(t, f)
  local r, n = {}, 0
  for i = 1, #t do
    if f(t[i], i - 1) then
      n = n + 1
      r[n] = t[i]
    end
  end
  return r
end

local function reduce(t, f, acc)
  for i = 1, #t do
    acc = f(acc, t[i], i - 1)
  end
  return acc
end

local function forEach(t, f)
  for i = 1, #t do
    f(t[i], i - 1)
  end
end

local function run(size, passes)
  local a = {}
  for i = 0, size - 1 do
    a[#a + 1] = (i * 7919) % 10007
  end
  local total = 0
  for p = 0, passes - 1 do
    local shifted = map(a, function(x) return x * 2 + p end)
    local odd = filter(shifted, function(x) return x % 2 == 1 end)
    total = (total + reduce(odd, function(sum, x) return (sum + x) % 1000003 end, 0)) % 1000003
    local count = 0
    forEach(a, function(x)
      if x > 5000 then count = count + 1 end
    end)
    total = (total + count) % 1000003
  end
  return total
end

print(run(100000, 10))
