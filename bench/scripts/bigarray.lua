-- One array of 10^6 numbers: filled by appending, then summed with ipairs and with indexed reads,
-- and rewritten in place. Element i here is element i - 1 of the JavaScript version.
local function run(size, passes)
  local a = {}
  for i = 1, size do
    a[#a + 1] = (i - 1) % 89
  end
  local sum = 0
  for p = 0, passes - 1 do
    for _, x in ipairs(a) do
      sum = (sum + x) % 1000003
    end
    for i = 1, size do
      sum = (sum + a[i]) % 1000003
    end
    for i = 2, size do
      a[i] = (a[i - 1] + p) % 97
    end
  end
  return sum
end

print(run(1000000, 3))
