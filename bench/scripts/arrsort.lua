-- Sorting 100,000 pseudo-random numbers with a comparator, five times. Lua arrays count from 1;
-- element i here is element i - 1 of the JavaScript version.
local function run(size, passes)
  local checksum = 0
  for p = 0, passes - 1 do
    local a = {}
    local x = 12345 + p
    for i = 1, size do
      x = (x * 16807) % 2147483647
      a[i] = x % 1000000
    end
    table.sort(a, function(u, v) return u < v end)
    checksum = (checksum + a[1] + a[50001] * 3 + a[size] * 7) % 1000003
  end
  return checksum
end

print(run(100000, 5))
