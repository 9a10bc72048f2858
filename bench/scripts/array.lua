-- Array element writes and reads: fill an array, then sum it and rewrite it in passes.
-- Lua arrays count from 1; element i here is element i - 1 of the JavaScript version.
-- Kel numbers are doubles, so counters, elements and the sum are Lua floats too.
local function run(size, passes)
  local a = {}
  for i = 1.0, size do
    a[i] = (i - 1) % 97
  end
  local sum = 0.0
  for p = 0.0, passes - 1 do
    for i = 1.0, size do
      sum = (sum + a[i]) % 1000003
    end
    for i = 2.0, size do
      a[i] = (a[i] + a[i - 1] + p) % 1009
    end
  end
  return sum + a[size]
end

print(run(4000, 750))
