-- The module's own tone curve, read back from SetExposure on a ramp of the
-- 256 levels (microseconds a curve), so that an analysis that weighs
-- candidate curves can never drift from what the correction does; and the
-- sRGB transfer functions the analyses judge light with.
--
--   local tone = require("tone_curve")
--   local curve = tone.curve(b, c, gamma)   -- curve[level] for level 0..255
local tone = {}

function tone.srgb_to_linear(v)
  return v <= 0.04045 and v / 12.92 or ((v + 0.055) / 1.055) ^ 2.4
end

function tone.linear_to_srgb(v)
  return v <= 0.0031308 and v * 12.92 or 1.055 * v ^ (1 / 2.4) - 0.055
end

-- The light of each level, 0..255.
tone.LINEAR = {}
for level = 0, 255 do
  tone.LINEAR[level] = tone.srgb_to_linear(level / 255)
end

local ramp
local curves = {}

-- SetExposure's tone curve for brightness b, contrast c and gamma g (no
-- shadows, highlights or inversion): a table of the results of the levels
-- 0..255. Raises an error when SetExposure fails.
function tone.curve(b, c, g)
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

-- The least gamma (two decimals) within from..to whose curve takes `level`
-- to `wanted` or beyond, or nil when even `to` falls short.
function tone.lift_to(level, wanted, from, to)
  if tone.curve(0, 0, to)[level] < wanted then
    return nil
  end
  local low, high = math.floor(from * 100), math.floor(to * 100 + 0.5)
  while high - low > 1 do
    local middle = math.floor((low + high) / 2)
    if tone.curve(0, 0, middle / 100)[level] >= wanted then
      high = middle
    else
      low = middle
    end
  end
  return high / 100
end

return tone
