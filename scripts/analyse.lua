-- imageeng [-j N] [--shard K/N] analyse [--json] IN...
-- Prints the suggested exposure and a histogram summary of each input; writes no image.
-- Prints for each input the six values that each analysis suggests (the
-- standard one, GetAutoExposure's, and the levels one) and a summary of its
-- histograms, without writing any image. Per channel: low
-- and high, the darkest and brightest levels at which more than 0.5 % of
-- the pixels lie at or beyond them (so stray specks do not count), the mean
-- level, and the shares of pixels at 0 and at 255.
-- --json: one JSON object per line and file (JSON Lines), with the keys
--   file, width, height, channels, brightness, contrast, gamma, highlights,
--   shadows, invert (the standard suggestion), levels (an object with the
--   same six keys: the levels suggestion), and per channel ("red", "green", "blue" or "gray") an
--   object with low, high, mean, at0, at255 (shares from 0 to 1).
local analysis = require("analysis")
local batch = require("batch")
local job = require("correction_job")
local options = require("options")

local description = {
  usage = "usage: imageeng [-j N] [--shard K/N] analyse [--json] IN...",
  options = options.join({
    { name = "json", kind = "flag", help = "one JSON object per line and file (JSON Lines)" },
  }, batch.input_options),
}
local request = options.parse({ ... }, description)
if request.help then
  print(options.help(description))
  return
end
local json = request.json

local CLIP_SHARE = 0.005

local function summarise(counts, pixels)
  local limit = pixels * CLIP_SHARE
  local low, high, below, above, sum = 0, 255, 0, 0, 0
  for level = 0, 255 do
    below = below + counts[level + 1]
    if below > limit then
      low = level
      break
    end
  end
  for level = 255, 0, -1 do
    above = above + counts[level + 1]
    if above > limit then
      high = level
      break
    end
  end
  for level = 0, 255 do
    sum = sum + level * counts[level + 1]
  end
  return {
    low = low,
    high = high,
    mean = pixels > 0 and sum / pixels or 0,
    at0 = pixels > 0 and counts[1] / pixels or 0,
    at255 = pixels > 0 and counts[256] / pixels or 0,
  }
end

local function json_string(text)
  return '"' .. text:gsub('[%c"\\]', function(c)
    local named = { ['"'] = '\\"', ["\\"] = "\\\\", ["\n"] = "\\n", ["\r"] = "\\r", ["\t"] = "\\t" }
    return named[c] or ("\\u%04x"):format(c:byte())
  end) .. '"'
end

-- Whole numbers without a fraction on Lua 5.2 and 5.3 alike.
local function json_number(value)
  if value == math.floor(value) and math.abs(value) < 2 ^ 53 then
    return ("%d"):format(value)
  end
  return ("%.6g"):format(value)
end

local PARAMETERS = { "brightness", "contrast", "gamma", "highlights", "shadows", "invert" }

local function report(input)
  local image, alpha = job.load(input)
  local suggested = analysis.suggest("standard", image, alpha)
  local leveled = suggested and analysis.suggest("levels", image, alpha)
  if not leveled then
    error(("the exposure analysis of '%s' did not finish"):format(input), 0)
  end
  local pixels = image:width() * image:height()
  local histograms = { image:histogram() }
  local names = #histograms == 1 and { "gray" } or { "red", "green", "blue" }
  local channels = {}
  for i, counts in ipairs(histograms) do
    channels[i] = summarise(counts, pixels)
  end

  if json then
    local fields = {
      '"file":' .. json_string(input),
      '"width":' .. image:width(),
      '"height":' .. image:height(),
      '"channels":' .. #names,
    }
    local levels_fields = {}
    for i, name in ipairs(PARAMETERS) do
      fields[#fields + 1] = ('"%s":%s'):format(name, json_number(suggested[i]))
      levels_fields[i] = ('"%s":%s'):format(name, json_number(leveled[i]))
    end
    fields[#fields + 1] = '"levels":{' .. table.concat(levels_fields, ",") .. "}"
    for i, name in ipairs(names) do
      local c = channels[i]
      fields[#fields + 1] = ('"%s":{"low":%d,"high":%d,"mean":%s,"at0":%s,"at255":%s}'):format(
        name, c.low, c.high, json_number(c.mean), json_number(c.at0), json_number(c.at255))
    end
    print("{" .. table.concat(fields, ",") .. "}")
    return
  end
  local lines = {
    ("%s  %dx%d %s"):format(input, image:width(), image:height(), #names == 1 and "gray" or "RGB"),
    "  suggested: " .. analysis.describe(suggested),
    "  levels:    " .. analysis.describe(leveled),
  }
  for i, name in ipairs(names) do
    local c = channels[i]
    lines[#lines + 1] = ("  %-5s levels %3d..%3d  mean %6.2f  at 0: %6.2f %%  at 255: %6.2f %%"):format(
      name, c.low, c.high, c.mean, 100 * c.at0, 100 * c.at255)
  end
  print(table.concat(lines, "\n"))
end

batch.each(description, request.positional, report, request)
