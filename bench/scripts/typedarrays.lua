-- Tables standing for typed arrays (the same work as typedarrays.js): the element stores truncate
-- as an Int32Array and a Uint8Array would, the fill and the copy are loops.
local N = 4096
local a, b, c = {}, {}, {}
for i = 0, N - 1 do a[i] = 0; b[i] = 0; c[i] = 0.0 end
local sum = 0
for r = 0, 59 do
  for i = 0, N - 1 do
    a[i] = (i * 7 + r) % 1000
    b[i] = (a[i] + r) & 255
    c[i] = a[i] * 0.5
  end
  for i = 1, N - 1 do
    sum = (sum + 1000 + a[i] - a[i - 1] + b[i] + math.floor(c[i] * 2)) % 1000003
  end
  for i = 0, 15 do b[i] = r & 255 end
  local copy = {}
  for i = 0, 7 do copy[i] = a[i] end
  for i = 0, 7 do a[8 + i] = copy[i] end
  sum = (sum + b[3] + a[12]) % 1000003
end
print(sum)
