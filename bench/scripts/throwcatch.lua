-- Errors raised and caught with pcall: every third call raises an error table, caught one call up;
-- every 64th error is raised once more and caught again (the same work as throwcatch.js).
local function check(i)
  if i % 3 == 0 then
    error({ message = "not a multiple" })
  end
  return i % 7
end

local function guarded(i)
  local ok, r = pcall(check, i)
  i = 0
  if not ok then error(r, 0) end
  return r
end

local function run(n)
  local total = 0
  local caught = 0
  for i = 0, n - 1 do
    local ok, r = pcall(guarded, i)
    if ok then
      total = (total + r) % 1000003
    else
      caught = caught + 1
      if caught % 64 == 0 then
        local ok2 = pcall(error, r, 0)
        if not ok2 then caught = caught + 1 end
      end
    end
  end
  return total + caught
end

print(run(300000))
