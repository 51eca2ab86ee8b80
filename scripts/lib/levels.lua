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
-- count. Every candidate curve is the module's own (tone_curve.lua), so the
-- analysis and the correction cannot drift apart.
local measures = require("levels_measures")
local tone = require("tone_curve")

local levels = {}

-- Share of the pixels a black or white point may clip, per channel: stray
-- specks and noise do not set the range, a real shadow or highlight does.
levels.CLIP_SHARE = 0.001
-- Black points up to this level and white points from 255 less it count as
-- at the ends: a stretch of 3 % of the range is not worth its rounding.
levels.END_SLACK = 8
-- A true black's top: nearly every photograph holds something within half
-- a stop of white (a highlight, a light source, a light surface), so a top
-- within that is the scene's; one further under is exposure, stretched
-- partly and, a stop further, whole.
levels.TOP_FREE_STOPS = 0.5
levels.TOP_FULL_STOPS = 1.5
-- Middle gray: 18 % of the light, level 118. A photograph whose median
-- luminance lies within one stop of it is left alone (low and high key are choices); two
-- stops or more away is an exposure fault and goes to the middle, and in
-- between the correction grows from nothing to full.
levels.MIDDLE_LINEAR = 0.18
levels.KEY_FREE_STOPS = 1
levels.KEY_FULL_STOPS = 2
-- Spread-out shadows narrow the band on the dark side. A scene that is
-- dark because its light is dim (dusk, an overcast sky, an interior) is soft
-- too: its darker tones sit close under its median. When the darkest quarter
-- of the frame lies two stops or more under a median that is itself below
-- middle gray, the lower tones are spread as widely as a high-contrast
-- scene's, which in a dark frame is a curve that pulls the midtones down
-- into the shadows. From three stops the free band is half a stop, the step
-- by which a photographer judges exposure. The bright side keeps the whole
-- band: frames with sky or light surfaces sit above middle gray by nature.
levels.QUARTER = 0.25
levels.SPREAD_FROM_STOPS = 2
levels.SPREAD_FULL_STOPS = 3
levels.KEY_FREE_SPREAD_STOPS = 0.5
-- Gamma stays within this range: further, the curve is a special effect.
-- The lift stops at 2.2, a display's own encoding: that undoes the largest
-- midtone fault a pipeline makes, linear light shown as encoded.
levels.GAMMA_MIN = 0.4
levels.GAMMA_MAX = 2.2
-- Halvings in the search for the least stretch a midtone lift needs, and
-- how far past its target (half a stop, the step by which exposure is
-- judged) a lift may take the midtones to bring a dim top up on its own.
levels.STRETCH_STEPS = 5
levels.LIFT_PAST_TARGET_STOPS = 0.5
-- Highlights clipped in more than this share of the frame are overexposure,
-- not a light source or a patch of sky: highlight compression starts there
-- and is full at the second share.
levels.CLIPPED_FROM = 0.15
levels.CLIPPED_FULL = 0.45
-- A midtone lift is whole while at most the first share of the frame is
-- clipped white (a light source, speculars, a patch of sky, which any
-- exposure may clip), and there is none where overexposure begins: a frame
-- that clips that much was exposed for its light part, and its dark
-- midtones are the scene's.
levels.LIFT_CLIPPED_FREE = 0.05
levels.LIFT_CLIPPED_NONE = levels.CLIPPED_FROM
-- Shadows: a frame mostly in deep shadow (below level 38) while a good part
-- of it is bright (from level 191) is backlit; gamma would wash out the
-- light part, so the shadows are lifted locally instead.
levels.DEEP_LEVEL = 38
levels.BRIGHT_LEVEL = 191
levels.DEEP_FROM = 0.45
levels.DEEP_FULL = 0.75
levels.BRIGHT_SHARE = 0.10
levels.SHADOWS_MAX = 50
-- The luminance is read from a copy at most this many pixels across.
levels.THUMBNAIL = 256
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

local srgb_to_linear, linear_to_srgb = tone.srgb_to_linear, tone.linear_to_srgb
local share, through = measures.share, measures.through

-- Distance of an sRGB level (0..1) from middle gray, in stops of light.
local function stops_from_middle(v)
  return math.log(math.max(srgb_to_linear(v), 1e-6) / levels.MIDDLE_LINEAR) / math.log(2)
end

-- Black and white points: the darkest and brightest levels with more than
-- the clip share of some channel at or beyond them. A black point above the
-- slack is a veil (haze, flare) over the whole range, which is undone at
-- both ends. With a true black, a dim top is exposure, judged in stops:
-- within `free` stops of white it is the scene's, from `full` on it is
-- stretched to 255, and in between partly.
local function end_points(hs, total, free, full)
  local black, white = 255, 0
  for _, h in ipairs(hs) do
    black = math.min(black, measures.lowest_above(h, levels.CLIP_SHARE * total))
    white = math.max(white, measures.highest_above(h, levels.CLIP_SHARE * total))
  end
  if white >= 255 - levels.END_SLACK then
    white = 255
  end
  if black > levels.END_SLACK then
    return black, math.max(white, black + 1), white
  end
  local below = -math.log(math.max(srgb_to_linear(white / 255), 1e-6)) / math.log(2)
  local excess = below - free
  if excess <= 0 then
    return 0, 255, white
  end
  local span = full - free
  local kept = math.max(0, span - excess) / span * free
  -- The top that the white point goes to: `kept` stops below 255.
  local top = linear_to_srgb(2 ^ -kept)
  return 0, math.max(1, round(white / top)), white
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
      local curve = tone.curve(b, c, 1)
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

-- Where the median luminance `m` (0..1) should go: as far toward the
-- middle as its distance calls for; `m` itself inside the free band, which
-- is narrower below middle gray by `spread_out` (0..1, how far the shadows
-- spread under the median).
local function midtone_target(m, spread_out)
  local s = stops_from_middle(m)
  local free = levels.KEY_FREE_STOPS
  if s < 0 then
    free = free - spread_out * (levels.KEY_FREE_STOPS - levels.KEY_FREE_SPREAD_STOPS)
  end
  local excess = math.abs(s) - free
  if excess <= 0 then
    return m
  end
  local span = (levels.KEY_FULL_STOPS - levels.KEY_FREE_STOPS) * free / levels.KEY_FREE_STOPS
  local kept = math.max(0, span - excess) / span * free
  return linear_to_srgb(levels.MIDDLE_LINEAR * 2 ^ ((s > 0 and 1 or -1) * kept))
end

-- The gamma (two decimals, as it is printed: passed back to SetExposure it
-- gives the same image) that brings the thumbnail's median luminance after
-- brightness b and contrast c to `target`, found on the module's own
-- curves; within GAMMA_MIN..GAMMA_MAX.
local function solve_gamma(thumb, b, c, median, target)
  if median == target then
    return 1
  end
  local low, high = 1, levels.GAMMA_MAX
  if target < median then
    low, high = levels.GAMMA_MIN, 1
  end
  for _ = 1, 10 do
    local middle = math.sqrt(low * high)
    if measures.luminance_after(thumb, tone.curve(b, c, middle)) < target then
      low = middle
    else
      high = middle
    end
  end
  return clamp(round(math.sqrt(low * high) * 100) / 100, levels.GAMMA_MIN, levels.GAMMA_MAX)
end

local function ramp_amount(x, from, full, top)
  return round(clamp((x - from) / (full - from), 0, 1) * top)
end

-- The gamma for the midtones after brightness b and contrast c, and what
-- it was read from, into `facts`.
local function midtones(thumb, b, c, facts)
  local median, spread = measures.luminance_after(thumb, tone.curve(b, c, 1))
  facts.median = median
  facts.deep = share(spread, thumb.total, 0, levels.DEEP_LEVEL - 1)
  facts.bright = share(spread, thumb.total, levels.BRIGHT_LEVEL, 255)
  local quarter = measures.quantile(spread, thumb.total, levels.QUARTER)
  facts.shadow_spread = stops_from_middle(median) - stops_from_middle(quarter)
  local spread_out = clamp((facts.shadow_spread - levels.SPREAD_FROM_STOPS)
    / (levels.SPREAD_FULL_STOPS - levels.SPREAD_FROM_STOPS), 0, 1)
  facts.target = midtone_target(median, spread_out)
  return solve_gamma(thumb, b, c, median, facts.target)
end

-- A dim top over a true black, with dark midtones, is one fault: the lift
-- that brings the midtones up raises the top with it. So the stretch is
-- only as strong as the lift leaves wanting, and the range is not raised
-- twice, by a straight stretch and again by a curve. `top` is the frame's
-- top level and `white` the level a whole stretch would take to 255. The
-- least stretch (none, or found by halving the range between none and the
-- whole one) whose lift takes the top as far as the whole stretch would:
-- {b, c, g, white, facts}. `alone` is that lift without any stretch.
local function one_lift(p, thumb, top, white, alone)
  local wanted = round(top * 255 / white)
  local function try(w)
    local b, c = stretch(p, 0, w)
    local facts = {}
    local g = midtones(thumb, b, c, facts)
    local lift = { b = b, c = c, g = g, white = w, facts = facts }
    return tone.curve(b, c, g)[top] >= wanted, lift
  end
  local lift = alone
  local reached = tone.curve(0, 0, lift.g)[top] >= wanted
  if reached then
    return lift
  end
  -- The midtones may land a little past their target, inside the band a
  -- good photograph is left alone in, if one curve then brings the top all
  -- the way.
  local g_top = tone.lift_to(top, wanted, lift.g, levels.GAMMA_MAX)
  if g_top then
    local median = measures.luminance_after(thumb, tone.curve(0, 0, g_top))
    if stops_from_middle(median) <= stops_from_middle(lift.facts.target) + levels.LIFT_PAST_TARGET_STOPS then
      lift.g = g_top
      return lift
    end
  end
  local low, high, best = white, 255, nil
  for _ = 1, levels.STRETCH_STEPS do
    local w = round((low + high) / 2)
    if w == low or w == high then
      break
    end
    reached, lift = try(w)
    if reached then
      low, best = w, lift
    else
      high = w
    end
  end
  return best or select(2, try(white))
end

-- SetExposure's six values for `image` (RGB or gray; `alpha`, a gray bitmap
-- of its size, weighs its pixels), and a table of what they were read from.
function levels.suggest(image, alpha)
  local hs, total = measures.histograms(image, alpha)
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

  local p = measures.pooled(hs)
  local black, white, top = end_points(hs, total, levels.TOP_FREE_STOPS, levels.TOP_FULL_STOPS)
  local b, c = stretch(p, black, white)
  facts.black, facts.white = black, white

  local thumb = measures.thumbnail(image, alpha, levels.THUMBNAIL)
  local g = midtones(thumb, b, c, facts)
  -- Dark midtones under the dim top (dark as the frame is, or still after
  -- the stretch): the whole frame is low together, and its top is asked
  -- only what the midtones' band asks of it, so that one lift can bring
  -- both back.
  local lift
  if black == 0 and white < 255 then
    local alone = { b = 0, c = 0, white = 255, facts = {} }
    alone.g = midtones(thumb, 0, 0, alone.facts)
    if g > 1 or alone.g > 1 then
      local _, wide = end_points(hs, total, levels.KEY_FREE_STOPS, levels.KEY_FULL_STOPS)
      lift = one_lift(p, thumb, top, wide, alone)
    end
  end
  if lift then
    b, c, g = lift.b, lift.c, lift.g
    for key, value in pairs(lift.facts) do
      facts[key] = value
    end
    facts.white = lift.white
  end
  local stretched = tone.curve(b, c, 1)
  local at_top = 0
  for _, h in ipairs(hs) do
    at_top = math.max(at_top, share(through(h, stretched), total, 255, 255))
  end
  facts.at_top = at_top
  if g < 1 then
    -- The clipped part of the frame tells nothing of how bright it was: the
    -- pull is trusted as far as the rest of the frame goes.
    g = round(g ^ (1 - at_top) * 100) / 100
  end
  -- A frame that clips much of its highlights was exposed for its light
  -- part: a lift would flatten that part further for midtones that are
  -- the scene's own.
  if g > 1 then
    local allowed = clamp((levels.LIFT_CLIPPED_NONE - at_top) / (levels.LIFT_CLIPPED_NONE - levels.LIFT_CLIPPED_FREE), 0, 1)
    g = round((1 + (g - 1) * allowed) * 100) / 100
  end
  -- Backlit: the dark part is lifted on its own, not by a gamma that would
  -- wash out the light part too.
  local shadows = 0
  if facts.bright >= levels.BRIGHT_SHARE then
    shadows = ramp_amount(facts.deep, levels.DEEP_FROM, levels.DEEP_FULL, levels.SHADOWS_MAX)
    if shadows > 0 then
      g = math.min(g, 1)
    end
  end

  local curve = tone.curve(b, c, g)
  local clipped = 0
  for _, h in ipairs(hs) do
    clipped = math.max(clipped, share(through(h, curve), total, 255, 255))
  end
  facts.clipped = clipped
  local highlights = ramp_amount(clipped, levels.CLIPPED_FROM, levels.CLIPPED_FULL, 100)
  return { b, c, g, highlights, shadows, 0 }, facts
end

return levels
