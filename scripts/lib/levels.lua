-- The "levels" exposure analysis: SetExposure's six values for a photograph
-- that may be too dark, too bright, flat or hazy, chosen the way a
-- photographer sets levels. GetAutoExposure only ever stretches and lifts
-- shadows; this one also pulls the black point down on haze, moves dark or
-- bright midtones toward the middle with gamma and compresses highlights
-- when much of the frame is clipped.
--
--   local levels = require("levels")
--   local values = levels.suggest(image [, alpha])   -- {b, c, gamma, highlights, shadows, 0}
--   SetExposure(image, values)
--
-- One tone curve for all channels, as SetExposure applies it: exposure, not
-- colour balance. Pixels count by their alpha, so transparent ones do not
-- count. Every candidate curve is the module's own, read back from
-- SetExposure on a ramp of the 256 levels, so the analysis and the
-- correction cannot drift apart.
local levels = {}

-- Share of the pixels a black or white point may clip, per channel: stray
-- specks and noise do not set the range, a real shadow or highlight does.
levels.CLIP_SHARE = 0.001
-- Black points up to this level and white points from 255 less it count as
-- at the ends: a stretch of 3 % of the range is not worth its rounding.
levels.END_SLACK = 8
-- Middle gray: 18 % of the light, level 118. A photograph whose median lies
-- within one stop of it is left alone (low and high key are choices); two
-- stops or more away is an exposure fault and goes to the middle, and in
-- between the correction grows from nothing to full.
levels.MIDDLE_LINEAR = 0.18
levels.KEY_FREE_STOPS = 1
levels.KEY_FULL_STOPS = 2
-- A midtone lift is whole while at most the first share of the frame is
-- clipped white, and none from the second share on.
levels.LIFT_CLIPPED_FREE = 0.01
levels.LIFT_CLIPPED_NONE = 0.05
-- Gamma stays within this range: further, the curve is a special effect.
levels.GAMMA_MIN = 0.4
levels.GAMMA_MAX = 2.5
-- Highlights clipped in more than this share of the frame are overexposure,
-- not a light source or a patch of sky: highlight compression starts there
-- and is full at the second share.
levels.CLIPPED_FROM = 0.15
levels.CLIPPED_FULL = 0.45
-- Shadows: a frame mostly in deep shadow (below level 38) while a good part
-- of it is bright (from level 191) is backlit; gamma would wash out the
-- light part, so the shadows are lifted locally instead.
levels.DEEP_LEVEL = 38
levels.BRIGHT_LEVEL = 191
levels.DEEP_FROM = 0.45
levels.DEEP_FULL = 0.75
levels.BRIGHT_SHARE = 0.10
levels.SHADOWS_MAX = 50
-- Too little to judge: the same limits as GetAutoExposure's.
levels.MIN_PIXELS = 800
levels.MIN_LEVELS = 17

local NEUTRAL = { 0, 0, 1, 0, 0, 0 }

local function neutral()
  return { NEUTRAL[1], NEUTRAL[2], NEUTRAL[3], NEUTRAL[4], NEUTRAL[5], NEUTRAL[6] }
end

local function clamp(x, low, high)
  return math.max(low, math.min(high, x))
end

local function round(x)
  return math.floor(x + 0.5)
end

local function srgb_to_linear(v)
  return v <= 0.04045 and v / 12.92 or ((v + 0.055) / 1.055) ^ 2.4
end

local function linear_to_srgb(v)
  return v <= 0.0031308 and v * 12.92 or 1.055 * v ^ (1 / 2.4) - 0.055
end

local ramp
local curves = {}

-- The module's tone curve for brightness b, contrast c and gamma g: a table
-- of the 256 levels' results at keys 0..255.
function levels.tone_curve(b, c, g)
  local key = ("%d %d %.17g"):format(b, c, g)
  if curves[key] then
    return curves[key]
  end
  if not ramp then
    ramp = NewBitmap(256, 1, 5)
    local bytes = {}
    for level = 0, 255 do
      bytes[level + 1] = string.char(level)
    end
    ramp:setrow(0, table.concat(bytes))
  end
  -- The ramp's status lines are no news to the user.
  local callback = CallBack
  CallBack = function() end
  local ok, result = pcall(SetExposure, ramp, { b, c, g, 0, 0, 0 })
  CallBack = callback
  if not ok then
    error(result, 0)
  end
  if not result then
    error("the tone curve could not be computed", 0)
  end
  local row = result:row(0)
  local curve = {}
  for level = 0, 255 do
    curve[level] = row:byte(level + 1)
  end
  curves[key] = curve
  return curve
end

-- The image's histograms (one for gray, three for colour) as tables indexed
-- 0..255, and the number of pixels they hold. With `alpha`, a pixel counts
-- alpha / 255 of a pixel.
local function histograms(image, alpha)
  local raw = { image:histogram(alpha) }
  local scale = alpha and 1 / 255 or 1
  local result, total = {}, 0
  for channel, counts in ipairs(raw) do
    local h = {}
    for level = 0, 255 do
      h[level] = counts[level + 1] * scale
    end
    result[channel] = h
  end
  for level = 0, 255 do
    total = total + result[1][level]
  end
  return result, total
end

-- The histogram of the luminance (as an sRGB level) of a copy of the image
-- at most THUMBNAIL pixels across: how light the scene looks, which the
-- channels alone do not tell (an orange flower is dark in blue, a green
-- leaf dark in red).
levels.THUMBNAIL = 256

local LINEAR = {}
for level = 0, 255 do
  LINEAR[level] = srgb_to_linear(level / 255)
end

local function luminance_histogram(image, alpha)
  local width, height = image:width(), image:height()
  local scale = math.min(1, levels.THUMBNAIL / math.max(width, height, 1))
  local w, h = math.max(1, round(width * scale)), math.max(1, round(height * scale))
  if w ~= width or h ~= height then
    image = image:scaled(w, h)
    alpha = alpha and alpha:scaled(w, h)
  end
  local counts = {}
  for level = 0, 255 do
    counts[level] = 0
  end
  local gray = image:format() == 5
  local bytes = gray and 1 or 3
  for y = 0, h - 1 do
    local row = image:row(y)
    local weights = alpha and alpha:row(y)
    for x = 0, w - 1 do
      local level
      if gray then
        level = row:byte(x + 1)
      else
        local r, g, b = row:byte(x * bytes + 1, x * bytes + 3)
        level = round(255 * linear_to_srgb(0.2126 * LINEAR[r] + 0.7152 * LINEAR[g] + 0.0722 * LINEAR[b]))
      end
      counts[level] = counts[level] + (weights and weights:byte(x + 1) / 255 or 1)
    end
  end
  return counts
end

-- The mean of the channels' histograms: how the tones are spread, with every
-- channel counted alike.
local function pooled(hs)
  local p = {}
  for level = 0, 255 do
    local sum = 0
    for _, h in ipairs(hs) do
      sum = sum + h[level]
    end
    p[level] = sum / #hs
  end
  return p
end

-- `h` moved through `curve`.
local function through(h, curve)
  local moved = {}
  for level = 0, 255 do
    moved[level] = 0
  end
  for level = 0, 255 do
    local target = curve[level]
    moved[target] = moved[target] + h[level]
  end
  return moved
end

local function lowest_above(h, limit)
  local sum = 0
  for level = 0, 255 do
    sum = sum + h[level]
    if sum > limit then
      return level
    end
  end
  return 255
end

local function highest_above(h, limit)
  local sum = 0
  for level = 255, 0, -1 do
    sum = sum + h[level]
    if sum > limit then
      return level
    end
  end
  return 0
end

-- The level below which `share` of the histogram lies, interpolated within
-- the level (a level v spans v - 0.5 .. v + 0.5).
local function quantile(h, total, share)
  local wanted, sum = share * total, 0
  for level = 0, 255 do
    local count = h[level]
    if count > 0 and sum + count >= wanted then
      return clamp(level - 0.5 + (wanted - sum) / count, 0, 255)
    end
    sum = sum + count
  end
  return 255
end

local function share(h, total, from, to)
  local sum = 0
  for level = from, to do
    sum = sum + h[level]
  end
  return sum / total
end

-- Distance of an sRGB level (0..1) from middle gray, in stops of light.
local function stops_from_middle(v)
  return math.log(math.max(srgb_to_linear(v), 1e-6) / levels.MIDDLE_LINEAR) / math.log(2)
end

-- Black and white points: the darkest and brightest levels with more than
-- the clip share of some channel at or beyond them. A black point above the
-- slack is a veil (haze, flare) over the whole range, which is undone at
-- both ends. With a true black, a dim top is exposure, judged in stops like
-- the midtones: within the free band it is a choice (a scene need not hold
-- anything white), beyond the full band it is stretched to 255.
local function end_points(hs, total)
  local black, white = 255, 0
  for _, h in ipairs(hs) do
    black = math.min(black, lowest_above(h, levels.CLIP_SHARE * total))
    white = math.max(white, highest_above(h, levels.CLIP_SHARE * total))
  end
  if white >= 255 - levels.END_SLACK then
    white = 255
  end
  if black > levels.END_SLACK then
    return black, math.max(white, black + 1)
  end
  local below = -math.log(math.max(srgb_to_linear(white / 255), 1e-6)) / math.log(2)
  local excess = below - levels.KEY_FREE_STOPS
  if excess <= 0 then
    return 0, 255
  end
  local span = levels.KEY_FULL_STOPS - levels.KEY_FREE_STOPS
  local kept = math.max(0, span - excess) / span * levels.KEY_FREE_STOPS
  -- The top that the white point goes to: `kept` stops below 255.
  local top = linear_to_srgb(2 ^ -kept)
  return 0, math.max(1, round(white / top))
end

-- Brightness and contrast whose module curve maps black to 0 and white to
-- 255 most closely, over the pixels `p` holds.
local function stretch(p, black, white)
  if black == 0 and white == 255 then
    return 0, 0
  end
  local best, bestB, bestC
  local c0 = round((255 - (white - black)) * 100 / 255)
  for c = math.max(0, c0 - 1), math.min(99, c0 + 1) do
    local lo = math.floor(c * 128 / 100)
    for b = lo - black - 1, lo - black + 1 do
      local curve = levels.tone_curve(b, c, 1)
      local err = 0
      for level = 0, 255 do
        local wanted = clamp((level - black) * 255 / (white - black), 0, 255)
        local d = curve[level] - wanted
        err = err + (p[level] + 1e-3) * d * d
      end
      if not best or err < best then
        best, bestB, bestC = err, b, c
      end
    end
  end
  return bestB, bestC
end

-- The gamma that brings the median `m` (0..1) as far toward the middle as
-- its distance calls for; 1 inside the free band.
local function midtone_gamma(m)
  local s = stops_from_middle(m)
  local excess = math.abs(s) - levels.KEY_FREE_STOPS
  if excess <= 0 then
    return 1
  end
  local span = levels.KEY_FULL_STOPS - levels.KEY_FREE_STOPS
  local kept = math.max(0, span - excess) / span * levels.KEY_FREE_STOPS
  local target = linear_to_srgb(levels.MIDDLE_LINEAR * 2 ^ ((s > 0 and 1 or -1) * kept))
  m = clamp(m, 1 / 255, 254 / 255)
  local g = math.log(m) / math.log(target)
  -- Two decimals, as the value is printed: passed back to SetExposure, it
  -- gives the same image.
  return clamp(round(g * 100) / 100, levels.GAMMA_MIN, levels.GAMMA_MAX)
end

local function ramp_amount(x, from, full, top)
  return round(clamp((x - from) / (full - from), 0, 1) * top)
end

-- SetExposure's six values for `image` (RGB or gray; `alpha`, a gray bitmap
-- of its size, weighs its pixels), and a table of what they were read from.
function levels.suggest(image, alpha)
  local hs, total = histograms(image, alpha)
  local facts = { pixels = total }
  local occupied = 0
  for level = 0, 255 do
    for _, h in ipairs(hs) do
      if h[level] > 0 then
        occupied = occupied + 1
        break
      end
    end
  end
  if total < levels.MIN_PIXELS or occupied < levels.MIN_LEVELS then
    return neutral(), facts
  end

  local p = pooled(hs)
  local black, white = end_points(hs, total)
  local b, c = stretch(p, black, white)
  facts.black, facts.white = black, white

  local luminance = luminance_histogram(image, alpha)
  local luminance_total = 0
  for level = 0, 255 do
    luminance_total = luminance_total + luminance[level]
  end
  local stretched = through(luminance, levels.tone_curve(b, c, 1))
  facts.median = quantile(stretched, luminance_total, 0.5) / 255
  local g = midtone_gamma(facts.median)
  -- A frame that already clips its highlights is exposed for them: its dark
  -- midtones are the scene, and a lift would push more of it to white.
  local at_top = 0
  for _, h in ipairs(hs) do
    at_top = math.max(at_top, share(through(h, levels.tone_curve(b, c, 1)), total, 255, 255))
  end
  facts.at_top = at_top
  if g > 1 then
    local allowed = clamp((levels.LIFT_CLIPPED_NONE - at_top) / (levels.LIFT_CLIPPED_NONE - levels.LIFT_CLIPPED_FREE), 0, 1)
    g = round((1 + (g - 1) * allowed) * 100) / 100
  end

  local curve = levels.tone_curve(b, c, g)
  local clipped = 0
  for _, h in ipairs(hs) do
    clipped = math.max(clipped, share(through(h, curve), total, 255, 255))
  end
  local result = through(luminance, curve)
  facts.clipped = clipped
  facts.deep = share(result, luminance_total, 0, levels.DEEP_LEVEL - 1)
  facts.bright = share(result, luminance_total, levels.BRIGHT_LEVEL, 255)

  local highlights = ramp_amount(clipped, levels.CLIPPED_FROM, levels.CLIPPED_FULL, 100)
  local shadows = 0
  if facts.bright >= levels.BRIGHT_SHARE then
    shadows = ramp_amount(facts.deep, levels.DEEP_FROM, levels.DEEP_FULL, levels.SHADOWS_MAX)
  end
  return { b, c, g, highlights, shadows, 0 }, facts
end

return levels
