-- A counted loop of 10^7 iterations with integer arithmetic on locals.
-- Kel numbers are doubles, so the counter and the sum are Lua floats too.
local function run()
  local s = 0.0
  for i = 0.0, 9999999.0 do
    s = (s + i * 3 + (i % 7)) % 1000003
  end
  return s
end

print(run())
