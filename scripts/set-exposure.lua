-- imageeng scripts/set-exposure.lua IN OUT BRIGHTNESS CONTRAST GAMMA HIGHLIGHTS SHADOWS INVERT
-- Corrects IN with the given parameters and saves the result as OUT.
--   BRIGHTNESS  offset in levels (integer), CONTRAST -100..100 (integer),
--   GAMMA > 0 (1 = none), HIGHLIGHTS and SHADOWS 0..100 percent (integers),
--   INVERT 1 to invert, else 0.
local usage = "usage: imageeng scripts/set-exposure.lua IN OUT BRIGHTNESS CONTRAST GAMMA HIGHLIGHTS SHADOWS INVERT"
local input, output = ...
local names = { "BRIGHTNESS", "CONTRAST", "GAMMA", "HIGHLIGHTS", "SHADOWS", "INVERT" }
if select("#", ...) ~= 8 then
  error(usage, 0)
end

-- The integer a number stands for, or nil; math.tointeger is Lua 5.3's only.
local tointeger = math.tointeger or function(n)
  if n and n == math.floor(n) and n >= -2 ^ 63 and n < 2 ^ 63 then
    return n
  end
end

local parameters = {}
for i, name in ipairs(names) do
  local text = select(i + 2, ...)
  local value = tointeger(tonumber(text)) or (i == 3 and tonumber(text))
  if not value then
    error(("%s must be %s, not '%s'\n%s"):format(name, i == 3 and "a number" or "an integer", text, usage), 0)
  end
  parameters[i] = value
end

local image = assert(LoadBitmap(input))
local format = image:format()
if format ~= 3 and format ~= 5 then
  error(("cannot correct '%s': only RGB and gray images are supported"):format(input), 0)
end
local corrected = SetExposure(image, parameters)
if not corrected then
  error(("the exposure correction of '%s' did not finish"):format(input), 0)
end
assert(SaveBitmap(corrected, output))
print("saved " .. output)
