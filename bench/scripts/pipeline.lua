-- A closure-heavy pipeline: stages made by factories that capture their settings and a running
-- count, composed and run through map, filter and reduce over 20,000 records, twenty times (the
-- same work as pipeline.js).
local function map(a, f)
  local out = {}
  for i = 1, #a do out[i] = f(a[i]) end
  return out
end

local function filter(a, f)
  local out = {}
  for i = 1, #a do
    local x = a[i]
    if f(x) then out[#out + 1] = x end
  end
  return out
end

local function reduce(a, f, acc)
  for i = 1, #a do acc = f(acc, a[i]) end
  return acc
end

local function scaler(k)
  return function(x) return x * k end
end

local function offset(d)
  local calls = 0
  return function(x)
    calls = calls + 1
    return x + d + calls % 3
  end
end

local function keepIf(m)
  return function(x) return x % m ~= 0 end
end

local function compose(f, g)
  return function(x) return g(f(x)) end
end

local function run(size, passes)
  local data = {}
  for i = 0, size - 1 do
    data[#data + 1] = {id = i, value = (i * 7919) % 10007}
  end
  local total = 0
  for p = 0, passes - 1 do
    local stage = compose(scaler(p % 5 + 1), offset(p))
    local keep = keepIf(p % 7 + 2)
    local seen = 0
    local mapped = map(data, function(r) return stage(r.value) end)
    local kept = filter(mapped, function(x)
      seen = seen + 1
      return keep(x)
    end)
    local entries = map(kept, function(x) return {key = x % 100, weight = x} end)
    local result = reduce(entries, function(acc, e) return (acc + e.key * 3 + e.weight) % 1000003 end, 0)
    total = (total + result + seen) % 1000003
  end
  return total
end

print(run(20000, 20))
