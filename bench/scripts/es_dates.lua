-- The same work as es_dates.js with the calendar written out in Lua: days from and to civil
-- dates, fields from millisecond time values, and the ISO text written and read back.
local MS_DAY = 86400000

local function days_from_civil(y, m, d)  -- m is 1 to 12; d may run past the month
  if m <= 2 then y = y - 1 end
  local era = (y >= 0 and y or y - 399) // 400
  local yoe = y - era * 400
  local doy = (153 * ((m + 9) % 12) + 2) // 5 + d - 1
  return era * 146097 + yoe * 365 + yoe // 4 - yoe // 100 + doy - 719468
end

local function civil_from_days(z)
  z = z + 719468
  local era = (z >= 0 and z or z - 146096) // 146097
  local doe = z - era * 146097
  local yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
  local doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
  local mp = (5 * doy + 2) // 153
  local d = doy - (153 * mp + 2) // 5 + 1
  local m = mp < 10 and mp + 3 or mp - 9
  local y = yoe + era * 400
  if m <= 2 then y = y + 1 end
  return y, m, d
end

local function utc(y, month0, d, h)
  return days_from_civil(y, month0 + 1, d) * MS_DAY + (h or 0) * 3600000
end

local function fields(t)
  local days = t // MS_DAY
  local ms = t - days * MS_DAY
  local y, m, d = civil_from_days(days)
  return {year = y, month = m - 1, date = d, hours = ms // 3600000, minutes = ms // 60000 % 60,
          seconds = ms // 1000 % 60, ms = ms % 1000, day = (days + 4) % 7}
end

local function iso(t)
  local f = fields(t)
  return string.format("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", f.year, f.month + 1, f.date, f.hours, f.minutes,
                       f.seconds, f.ms)
end

local function parse(s)
  local y, mo, d, h, mi, sec, ms = s:match("^(%d+)-(%d+)-(%d+)T(%d+):(%d+):(%d+)%.(%d+)Z")
  return days_from_civil(tonumber(y), tonumber(mo), tonumber(d)) * MS_DAY + tonumber(h) * 3600000 +
         tonumber(mi) * 60000 + tonumber(sec) * 1000 + tonumber(ms)
end

local function run(n)
  local base = utc(2020, 0, 1)
  local total = 0
  for i = 0, n - 1 do
    local t = base + i * 3600007
    local f = fields(t)
    total = (total + f.year + f.month * 31 + f.date + f.hours * 7 + f.minutes + f.seconds + f.ms + f.day) % 1000003
    local time_of_day = t % MS_DAY
    t = days_from_civil(f.year, f.month + 1, f.date + 40) * MS_DAY + time_of_day
    f = fields(t)
    total = (total + f.month + f.date) % 1000003
    local made = utc(2000 + i % 50, i % 12, 1 + i % 28, i % 24)
    total = (total + (made // 3600000) % 1000003) % 1000003
    if i % 16 == 0 then
      local back = parse(iso(t))
      total = (total + ((back - f.ms) // 1000) % 1000003) % 1000003
    end
  end
  return total
end

print(run(200000))
