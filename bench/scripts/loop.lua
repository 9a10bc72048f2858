-- A counted loop of 10^7 iterations with integer arithmetic on locals.
local function run()
  local s = 0
  for i = 0, 9999999 do
    s = (s + i * 3 + (i % 7)) % 1000003
  end
  return s
end

print(run())
