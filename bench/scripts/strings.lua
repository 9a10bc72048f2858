-- String building: concatenation of short pieces and of numbers written out digit by digit,
-- then comparisons of the results. Digits come from a table, as in the JavaScript version.
-- Each ".." stands in parentheses so that it copies as often as the JavaScript "+" chain does
-- (one ".." chain of four values would build the result in a single copy).
local DIGITS = { "0", "1", "2", "3", "4", "5", "6", "7", "8", "9" }

local function decimal(n)
  local d = n % 10
  if n < 10 then return DIGITS[d + 1] end
  return decimal((n - d) // 10) .. DIGITS[d + 1]
end

local function build(round, pieces)
  local s = ""
  for i = 0, pieces - 1 do
    s = ((s .. "k") .. decimal((i * round) % 1000)) .. ";"
  end
  return s
end

local function run(rounds, pieces)
  local prev = build(0, pieces)
  local same = 0
  local less = 0
  local words = 0
  for r = 1, rounds - 1 do
    local s = build(r % 50, pieces)
    if s == prev then same = same + 1 end
    if s < prev then less = less + 1 end
    local w = ""
    for i = 0, 19 do
      w = w .. "ab"
      if w == "abababab" then words = words + 1 end
    end
    prev = s
  end
  return same * 100000 + less * 100 + words
end

print(run(4000, 100))
