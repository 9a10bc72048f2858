-- for-of over array elements: 250 passes over an array of 4,000 numbers, 10^6 steps in all;
-- ipairs is Lua's element iteration. Element i here is element i - 1 of the JavaScript version.
local function run(size, passes)
  local a = {}
  for i = 1, size do
    a[i] = (i - 1) % 89
  end
  local sum = 0
  for p = 1, passes do
    for _, x in ipairs(a) do
      sum = sum + x
    end
  end
  return sum
end

print(run(4000, 250))
