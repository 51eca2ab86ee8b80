-- The levels analysis on images degraded by known curves, checked from a
-- script: imageeng -q levels-checks.lua [SAMPLE_DIR]
-- With SAMPLE_DIR (the sample photographs), the photographs are checked too.
local levels = require("levels")
local sample_dir = arg[1]

local function check(condition, message)
  if not condition then
    error(message, 2)
  end
end

local function describe(v)
  return ("{%s, %s, %s, %s, %s, %s}"):format(v[1], v[2], v[3], v[4], v[5], v[6])
end

local function is_neutral(v)
  return v[1] == 0 and v[2] == 0 and v[3] == 1 and v[4] == 0 and v[5] == 0 and v[6] == 0
end

-- The module's own curve comes back from the ramp, level by level.
local stretch = require("tone_curve").curve(0, 50, 1)
check(stretch[64] == 0 and stretch[100] == 71 and stretch[128] == 127 and stretch[192] == 255,
  "contrast 50 read back wrong")
local power = require("tone_curve").curve(0, 0, 2)
check(power[1] == 16 and power[64] == 128 and power[128] == 181 and power[255] == 255, "gamma 2 read back wrong")

-- Degradations as maps of the levels, in sRGB like the benchmark's.
local function to_linear(v)
  return v <= 0.04045 and v / 12.92 or ((v + 0.055) / 1.055) ^ 2.4
end
local function to_srgb(v)
  return v <= 0.0031308 and v * 12.92 or 1.055 * v ^ (1 / 2.4) - 0.055
end
local function map_of(curve)
  local map = {}
  for level = 0, 255 do
    local v = math.max(0, math.min(1, curve(level / 255)))
    map[string.char(level)] = string.char(math.floor(v * 255 + 0.5))
  end
  return map
end
local function light(factor)
  return function(v) return to_srgb(math.min(1, factor * to_linear(v))) end
end

local function degraded(image, map)
  local copy = NewBitmap(image:width(), image:height(), image:format())
  for y = 0, image:height() - 1 do
    copy:setrow(y, (image:row(y):gsub(".", map)))
  end
  return copy
end

-- Mean absolute difference of two images' bytes.
local function distance(a, b)
  local sum, count = 0, 0
  for y = 0, a:height() - 1 do
    local ra, rb = a:row(y), b:row(y)
    for i = 1, #ra do
      sum = sum + math.abs(ra:byte(i) - rb:byte(i))
    end
    count = count + #ra
  end
  return sum / count
end

-- A well-exposed stand-in scene: every level from black to white, the median
-- near middle gray, a faint tint and texture; no wider than the analysis's
-- thumbnail, so that every pixel is seen as it is.
local function scene(width, height, format)
  local image = NewBitmap(width, height, format)
  local state = 7
  for y = 0, height - 1 do
    local bytes = {}
    for x = 0, width - 1 do
      state = (state * 1103515245 + 12345) % 2147483648
      local t = ((x + 0.37 * y) / width) % 1
      local v = 255 * t ^ 1.15 + (state % 13) - 6
      local function byte(offset)
        return string.char(math.max(0, math.min(255, math.floor(v + offset + 0.5))))
      end
      bytes[#bytes + 1] = format == 5 and byte(0) or byte(5) .. byte(0) .. byte(-5)
    end
    image:setrow(y, table.concat(bytes))
  end
  return image
end

-- How each fault must be answered: `expect` tells the suggestion's direction.
local faults = {
  { name = "hazy", curve = function(v) return 0.35 + 0.5 * v end,
    expect = function(s) return s[1] < 0 and s[2] > 0 end, wanted = "negative brightness, positive contrast" },
  { name = "dark and hazy", curve = function(v) return 0.15 + 0.4 * v end,
    expect = function(s) return s[2] > 0 end, wanted = "positive contrast" },
  { name = "underexposed", curve = light(0.25),
    expect = function(s) return s[1] > 0 and s[2] > 0 end, wanted = "a stretch up" },
  { name = "overexposed", curve = light(2.5),
    expect = function(s) return s[3] < 1 or s[4] > 0 end, wanted = "gamma below 1 or highlights" },
  { name = "overexposed levels", curve = function(v) return v / 0.6 end,
    expect = function(s) return s[3] < 1 or s[4] > 0 end, wanted = "gamma below 1 or highlights" },
  { name = "dark midtones", curve = function(v) return v * v end,
    expect = function(s) return s[3] > 1 end, wanted = "gamma above 1", synthetic_only = true },
  { name = "bright midtones", curve = function(v) return math.sqrt(v) end,
    expect = function(s) return s[3] < 1 end, wanted = "gamma below 1", synthetic_only = true },
}

-- `image` is well exposed: it is left exactly alone, and every fault gets a
-- suggestion of the right direction that brings the image closer to it.
local function check_faults(label, image, photograph)
  local values = levels.suggest(image)
  check(is_neutral(values), ("%s, well exposed: %s, not the neutral values"):format(label, describe(values)))
  for _, fault in ipairs(faults) do
    if not (photograph and fault.synthetic_only) then
      local bad = degraded(image, map_of(fault.curve))
      local s = levels.suggest(bad)
      check(fault.expect(s), ("%s, %s: %s, not %s"):format(label, fault.name, describe(s), fault.wanted))
      local fixed = SetExposure(bad, s)
      check(distance(fixed, image) < distance(bad, image),
        ("%s, %s: %s does not bring the image closer"):format(label, fault.name, describe(s)))
    end
  end
end

check_faults("RGB scene", scene(240, 160, 3))
check_faults("gray scene", scene(240, 160, 5))

-- Transparent pixels do not count: a hazy scene beside transparent black and
-- white stripes (which, counted, would leave nothing to stretch) is analysed
-- as the scene alone.
local hazy = degraded(scene(120, 100, 3), map_of(faults[1].curve))
local framed = NewBitmap(240, 100, 3)
local alpha = NewBitmap(240, 100, 5)
for y = 0, 99 do
  local stripes = string.rep(y % 2 == 0 and "\0\0\0" or "\255\255\255", 120)
  framed:setrow(y, hazy:row(y) .. stripes)
  alpha:setrow(y, string.rep("\255", 120) .. string.rep("\0", 120))
end
local alone, with_alpha = levels.suggest(hazy), levels.suggest(framed, alpha)
check(not is_neutral(alone) and describe(alone) == describe(with_alpha),
  ("transparent pixels counted: %s alone, %s framed"):format(describe(alone), describe(with_alpha)))
check(describe(levels.suggest(framed)) ~= describe(alone), "the stripes, counted, should change the suggestion")

-- Weighted histograms: each pixel counts its weight; the weights must fit.
local weights = NewBitmap(2, 1, 5)
weights:setrow(0, "\3\250")
local gray = NewBitmap(2, 1, 5)
gray:setrow(0, "\10\20")
local counts = gray:histogram(weights)
check(counts[11] == 3 and counts[21] == 250 and counts[1] == 0, "weights not counted")
check(gray:histogram(gray)[21] == 20, "a gray bitmap weighing itself")
local ok, message = pcall(function() return gray:histogram(NewBitmap(3, 1, 5)) end)
check(not ok and message:find("of the bitmap's size", 1, true), "weights of another size accepted")

-- Backlit: most of the frame in deep shadow beside a bright part; the
-- shadows are lifted locally and the bright part is not washed out by gamma.
local backlit = NewBitmap(200, 120, 3)
do
  local state = 3
  for y = 0, 119 do
    local bytes = {}
    for x = 0, 199 do
      state = (state * 1103515245 + 12345) % 2147483648
      local v = x < 130 and 4 + x % 25 + state % 7 or 180 + (x + y) % 60 + state % 9
      bytes[#bytes + 1] = string.char(v, v, v)
    end
    backlit:setrow(y, table.concat(bytes))
  end
end
local lifted = levels.suggest(backlit)
check(lifted[5] > 0 and lifted[3] <= 1, ("backlit: %s, not a shadow lift without gamma"):format(describe(lifted)))

-- Two gray frames with the same median, half a stop to a stop under middle
-- gray, and both ends at black and white: a soft one, its darker quarter
-- close under the median (a dim scene), is left alone; in the other the
-- darkest third lies in the toe, many stops under the median, and the
-- midtones are lifted.
local function dark_frame(shadow_level)
  local image = NewBitmap(200, 120, 5)
  local state = 11
  for y = 0, 119 do
    local bytes = {}
    for x = 0, 199 do
      state = (state * 1103515245 + 12345) % 2147483648
      local v = x < 66 and shadow_level + state % 9 or 80 + (x - 66) % 40 + state % 5
      if x == 199 then
        v = y % 2 == 0 and 0 or 255
      end
      bytes[#bytes + 1] = string.char(v)
    end
    image:setrow(y, table.concat(bytes))
  end
  return image
end
local soft, spread = levels.suggest(dark_frame(60)), levels.suggest(dark_frame(2))
check(is_neutral(soft), ("soft dark frame: %s, not the neutral values"):format(describe(soft)))
check(spread[3] > 1 and spread[1] == 0 and spread[2] == 0,
  ("dark frame with spread-out shadows: %s, not a gamma lift alone"):format(describe(spread)))

-- A scene whose top is a dim level (nothing in it is white), its midtones
-- then pulled down by a curve: the lift that brings the midtones back
-- raises the top with them, so the answer is that one lift, without a
-- straight stretch on top of it that would raise the range twice.
do
  local topped = degraded(scene(240, 160, 3), map_of(function(v) return 0.8 * v end))
  local dim = degraded(scene(240, 160, 3), map_of(function(v) return (0.8 * v) ^ 1.6 end))
  local s = levels.suggest(dim)
  check(s[1] == 0 and s[2] == 0 and s[3] > 1.5,
    ("dim top with dark midtones: %s, not one gamma lift"):format(describe(s)))
  check(distance(SetExposure(dim, s), topped) < distance(dim, topped),
    ("dim top with dark midtones: %s takes it further from its scene"):format(describe(s)))
end

-- A few percent of the frame clipped white is a light source or a patch of
-- sky, which any exposure may clip: the midtones pulled down around it are
-- still lifted whole.
do
  local lit = degraded(scene(240, 160, 3), map_of(function(v) return v * v end))
  for y = 0, 4 do
    lit:setrow(y, string.rep("\255", 240 * 3))
  end
  local s = levels.suggest(lit)
  check(s[3] >= 1.8, ("dark midtones beside a light source: %s, not a whole lift"):format(describe(s)))
end

-- A stop under, in a scene whose midtones sit a little above middle gray:
-- they stay within the band a good photograph is left alone in, but its top
-- falls a stop under white, which no well-exposed frame leaves, so the
-- range is stretched back up.
do
  local bright = degraded(scene(240, 160, 3), map_of(function(v) return v ^ 0.8 end))
  check(is_neutral(levels.suggest(bright)), "the brighter scene should be left alone")
  local under = degraded(bright, map_of(light(0.5)))
  local s = levels.suggest(under)
  check(s[2] > 0, ("a stop under: %s, not a stretch up"):format(describe(s)))
  check(distance(SetExposure(under, s), bright) < 0.5 * distance(under, bright),
    ("a stop under: %s leaves it far from the scene"):format(describe(s)))
end

-- Too little to judge.
check(is_neutral(levels.suggest(degraded(scene(20, 20, 3), map_of(faults[1].curve)))), "tiny image not neutral")

if sample_dir then
  for _, name in ipairs({ "astronaut.png", "coffee.png", "camera.png" }) do
    local image = LoadBitmap(sample_dir .. "/" .. name)
    if image then
      check_faults(name, image, true)
    end
  end
end
print("levels checks passed")
