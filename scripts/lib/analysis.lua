-- The two automatic analyses a script may choose with --analysis:
--   standard  the plug-in's GetAutoExposure (the default, unchanged)
--   levels    levels.lua's, which also handles bright, flat and hazy photographs
-- Both give SetExposure's six values in its order.
local levels = require("levels")

local analysis = {}

analysis.option = {
  name = "analysis", kind = "choice", choices = { "standard", "levels" }, default = "standard",
  help = "the automatic analysis: standard (the plug-in's, the default) or levels (also bright, flat, hazy photos)",
}

-- The six values that analysis `name` (nil: the default) suggests for
-- `image`, whose pixels `alpha` (may be nil) weighs; nil when the analysis
-- did not finish.
function analysis.suggest(name, image, alpha)
  if (name or analysis.option.default) == "levels" then
    return (levels.suggest(image, alpha))
  end
  return GetAutoExposure(image)
end

-- The six values as auto-exposure prints them.
function analysis.describe(values)
  return ("brightness %d  contrast %d  gamma %.2f  highlights %d  shadows %d  invert %d"):format(
    values[1], values[2], values[3], values[4], values[5], values[6])
end

return analysis
