-- imageeng preview IN OUT.png [--width W] [--auto [--analysis standard|levels] | BRIGHTNESS CONTRAST GAMMA HIGHLIGHTS SHADOWS INVERT | --shadows 40 ...]
-- Writes one PNG showing the original and the corrected image side by side.
-- One PNG with the original (left) and the corrected image (right) side by
-- side, reduced by area averaging to fit W pixels in all (default 1600;
-- images are never enlarged), each with its RGB histogram drawn underneath
-- (red, green and blue bars added, so where all three meet the bar is
-- white; gray images have one gray bar). The parameters go into the PNG's
-- text entries "Exposure" and "Source". Without values, or with --auto,
-- the parameters are those that GetAutoExposure suggests, or with
-- --analysis levels those of the levels analysis.
local analysis = require("analysis")
local exposure = require("exposure")
local job = require("correction_job")
local options = require("options")

local MARGIN, GRAPH_HEIGHT, BACKGROUND = 8, 100, 32
local description = {
  usage = "usage: imageeng preview IN OUT.png [--width W] [--auto [--analysis standard|levels] | BRIGHTNESS CONTRAST GAMMA HIGHLIGHTS SHADOWS"
    .. " INVERT | --shadows 40 ...]",
  options = options.join({
    { name = "width", kind = "integer", min = 3 * MARGIN + 2, max = 30000,
      help = "the preview's width in pixels, 26..30000 (default 1600)" },
    { name = "auto", kind = "flag", help = "the parameters that the analysis suggests (the default)" },
    analysis.option,
  }, exposure.parameters),
  min = 2,
}
local request = options.parse({ ... }, description)
if request.help then
  print(options.help(description))
  return
end
local names, values = exposure.read(request, description, 2)
if #names ~= 2 or (request.auto and values) then
  options.usage_error(description, "give IN, OUT and either --auto or the values")
end
if request.analysis and values then
  options.usage_error(description, "--analysis chooses the automatic values: give it without the values")
end
local input, output = names[1], names[2]
if not output:lower():match("%.png$") then
  options.usage_error(description, ("the preview is a PNG file: '%s' must end in .png"):format(output))
end
local width = request.width or 1600

local image, alpha = job.load(input, request.analysis == "levels" and { alpha = "separate" } or nil)
local parameters = values
if not parameters then
  parameters = analysis.suggest(request.analysis, image, alpha)
  if not parameters then
    error(("the exposure analysis of '%s' did not finish"):format(input), 0)
  end
end
local corrected = SetExposure(image, parameters)
if not corrected then
  error(("the exposure correction of '%s' did not finish"):format(input), 0)
end

-- Panel size: both images side by side within the width, never enlarged.
local panel_limit = math.floor((width - 3 * MARGIN) / 2)
local scale = math.min(1, panel_limit / image:width())
local panel_width = math.max(1, math.floor(image:width() * scale + 0.5))
local panel_height = math.max(1, math.floor(image:height() * scale + 0.5))

local function rgb_row(bitmap, y)
  local row = bitmap:row(y)
  if bitmap:format() == 5 then
    row = row:gsub(".", function(c) return c .. c .. c end)
  end
  return row
end

-- Rows of the histogram graph of `bitmap`, top row first.
local function graph_rows(bitmap)
  local channels = { bitmap:histogram() }
  local peak = 1
  for _, counts in ipairs(channels) do
    for level = 2, 255 do -- the clipped ends would flatten everything else
      peak = math.max(peak, counts[level])
    end
  end
  local bars = {}
  for c, counts in ipairs(channels) do
    bars[c] = {}
    for x = 0, panel_width - 1 do
      local first = math.floor(x * 256 / panel_width)
      local last = math.max(first, math.floor((x + 1) * 256 / panel_width) - 1)
      local most = 0
      for level = first, last do
        most = math.max(most, counts[level + 1])
      end
      bars[c][x] = math.min(GRAPH_HEIGHT, math.floor(most * GRAPH_HEIGHT / peak + 0.5))
    end
  end
  local gray = #channels == 1
  local rows = {}
  for r = GRAPH_HEIGHT - 1, 0, -1 do
    local pixels = {}
    for x = 0, panel_width - 1 do
      if gray then
        local v = bars[1][x] > r and 220 or 48
        pixels[x + 1] = string.char(v, v, v)
      else
        pixels[x + 1] = string.char(bars[1][x] > r and 230 or 48, bars[2][x] > r and 230 or 48,
          bars[3][x] > r and 230 or 48)
      end
    end
    rows[#rows + 1] = table.concat(pixels)
  end
  return rows
end

local left = image:scaled(panel_width, panel_height)
local right = corrected:scaled(panel_width, panel_height)
local canvas_width = 2 * panel_width + 3 * MARGIN
local canvas_height = panel_height + GRAPH_HEIGHT + 3 * MARGIN
local canvas = NewBitmap(canvas_width, canvas_height, 3)
local blank = string.rep(string.char(BACKGROUND), canvas_width * 3)
local gap = string.rep(string.char(BACKGROUND), MARGIN * 3)
for y = 0, canvas_height - 1 do
  canvas:setrow(y, blank)
end
for y = 0, panel_height - 1 do
  canvas:setrow(MARGIN + y, gap .. rgb_row(left, y) .. gap .. rgb_row(right, y) .. gap)
end
local left_graph, right_graph = graph_rows(image), graph_rows(corrected)
for r = 1, GRAPH_HEIGHT do
  canvas:setrow(2 * MARGIN + panel_height + r - 1, gap .. left_graph[r] .. gap .. right_graph[r] .. gap)
end

local described = ("brightness %d contrast %d gamma %g highlights %d shadows %d invert %d"):format(
  table.unpack(parameters, 1, 6))
assert(SaveBitmap(canvas, output, nil, { Exposure = described, Source = input }))
print(("preview of %s (%s) saved as %s"):format(input, described, output))
