-- imageeng preview IN OUT [--width W] [--auto] [B C G H S I | --shadows 40 ...] [--quality N]
-- Writes one image showing the original and the corrected image side by side.
-- One image (PNG, JPEG or any type the host saves, by OUT's extension) with
-- the original (left) and the corrected image (right) side by side, turned
-- as the EXIF orientation says (the corrected files themselves keep their
-- pixels as they are), reduced by area averaging to fit W pixels in all
-- (default 1600; images are never enlarged). Under each its RGB histogram
-- (red, green and blue bars added, so where all three meet the bar is
-- white; gray images have one gray bar), with the levels 0..255 along it
-- and the pixels per level up it, and under both the file's name and the
-- six values. A PNG also holds them in its text entries "Exposure" and
-- "Source". Without values, or with --auto, the values are those that
-- GetAutoExposure suggests (or with --analysis levels the levels
-- analysis); named values then replace single suggestions.
local analysis = require("analysis")
local exposure = require("exposure")
local font = require("font")
local job = require("correction_job")
local options = require("options")
local paths = require("paths")
local status = require("status")

local MARGIN, GRAPH_HEIGHT, BACKGROUND, INK = 8, 100, 32, 230
local description = {
  usage = "usage: imageeng preview IN OUT [--width W] [--auto] [--analysis standard|levels]\n"
    .. "                [BRIGHTNESS CONTRAST GAMMA HIGHLIGHTS SHADOWS INVERT | --shadows 40 ...]\n"
    .. "                [--quality N] [--subsampling 444|422|420]",
  options = options.join({
    { name = "width", kind = "integer", min = 3 * MARGIN + 2, max = 30000,
      help = "the preview's width in pixels, default 1600" },
    { name = "auto", kind = "flag",
      help = "start from the values the analysis suggests (the default without values)" },
    analysis.option,
  }, exposure.parameters, { job.save_options[1], job.save_options[2] }),
  min = 2,
}
local request = options.parse({ ... }, description)
if request.help then
  print(options.help(description))
  return
end
local names, values = exposure.read(request, description, 2)
if #names ~= 2 then
  options.usage_error(description, "give IN and OUT, then the values")
end
if request.auto and #request.positional > 2 then
  options.usage_error(description, "--auto takes named values only (--shadows 40), not values in order")
end
if request.analysis and values and not request.auto then
  options.usage_error(description, "--analysis chooses the automatic values: give it without the values, or with"
    .. " --auto and named values")
end
local input, output = names[1], names[2]
local saves_as, problem = SaveTypeOf(output)
if not saves_as then
  options.usage_error(description, problem)
end
if SameFile(input, output) then
  options.usage_error(description, ("refusing to write the preview over its input '%s'"):format(input))
end
local width = request.width or 1600

local image, alpha = job.load(input)
local parameters = values
if request.auto or not values then
  parameters = analysis.suggest(request.analysis, image, alpha)
  if not parameters then
    error(("the exposure analysis of '%s' did not finish"):format(input), 0)
  end
  for i, parameter in ipairs(exposure.parameters) do
    if request[parameter.name] ~= nil then
      parameters[i] = request[parameter.name]
    end
  end
end
local corrected = SetExposure(image, parameters)
if not corrected then
  error(("the exposure correction of '%s' did not finish"):format(input), 0)
end

-- Panel size: both images side by side within the width, turned as shown,
-- never enlarged.
local orientation = ImageOrientation(image)
local turned = orientation >= 5
local shown_width = turned and image:height() or image:width()
local shown_height = turned and image:width() or image:height()
local panel_limit = math.floor((width - 3 * MARGIN) / 2)
local scale = math.min(1, panel_limit / shown_width)
local panel_width = math.max(1, math.floor(shown_width * scale + 0.5))
local panel_height = math.max(1, math.floor(shown_height * scale + 0.5))
local canvas_width = 2 * panel_width + 3 * MARGIN
-- Text twice the font's size once there is room for it.
local TEXT_SCALE = canvas_width >= 1000 and 2 or 1
local LINE = (font.height + 2) * TEXT_SCALE

local function rgb_row(bitmap, y)
  local row = bitmap:row(y)
  if bitmap:format() == 5 then
    row = row:gsub(".", function(c) return c .. c .. c end)
  end
  return row
end

-- Where shown pixel (x, y) lies in the stored image of w x h pixels, for
-- each EXIF orientation.
local SOURCE_OF = {
  function(x, y) return x, y end,
  function(x, y, w) return w - 1 - x, y end,
  function(x, y, w, h) return w - 1 - x, h - 1 - y end,
  function(x, y, _, h) return x, h - 1 - y end,
  function(x, y) return y, x end,
  function(x, y, _, h) return y, h - 1 - x end,
  function(x, y, w, h) return w - 1 - y, h - 1 - x end,
  function(x, y, w) return w - 1 - y, x end,
}

-- The RGB rows of `bitmap` (scaled to the panel) as it is shown, top first.
local function shown_rows(bitmap)
  local w, h = bitmap:width(), bitmap:height()
  local stored = {}
  for y = 0, h - 1 do
    stored[y] = rgb_row(bitmap, y)
  end
  if orientation == 1 then
    return stored
  end
  local source = SOURCE_OF[orientation]
  local rows = {}
  for y = 0, panel_height - 1 do
    local pixels = {}
    for x = 0, panel_width - 1 do
      local sx, sy = source(x, y, w, h)
      pixels[x + 1] = stored[sy]:sub(3 * sx + 1, 3 * sx + 3)
    end
    rows[y] = table.concat(pixels)
  end
  return rows
end

-- A band of `width` pixels and one line of text high, for writing into.
local function text_band(width)
  local band = { width = width, rows = {} }
  local background = string.char(BACKGROUND, BACKGROUND, BACKGROUND)
  for r = 1, LINE do
    local row = {}
    for x = 1, width do
      row[x] = background
    end
    band.rows[r] = row
  end
  return band
end

-- Writes `text` into the band from pixel `x` on, clipped at its end.
local function write(band, text, x)
  local ink = string.char(INK, INK, INK)
  for y, bits in ipairs(font.mask(text)) do
    for column, on in ipairs(bits) do
      for dy = 1, TEXT_SCALE do
        for dx = 1, TEXT_SCALE do
          local px = x + (column - 1) * TEXT_SCALE + dx
          if on and px >= 1 and px <= band.width then
            band.rows[TEXT_SCALE + (y - 1) * TEXT_SCALE + dy][px] = ink
          end
        end
      end
    end
  end
end

local function text_width(text)
  return #text * font.advance * TEXT_SCALE
end

local function band_rows(band)
  local rows = {}
  for r, row in ipairs(band.rows) do
    rows[r] = table.concat(row)
  end
  return rows
end

-- `text` in lines that fit `width` pixels: broken between words, and
-- within a word only when it is longer than a line.
local function wrap(text, width)
  local fits = math.max(1, math.floor(width / (font.advance * TEXT_SCALE)))
  local lines, line = {}, ""
  for word in text:gmatch("%S+") do
    while #word > fits do
      if line ~= "" then
        lines[#lines + 1] = line
        line = ""
      end
      lines[#lines + 1] = word:sub(1, fits)
      word = word:sub(fits + 1)
    end
    if line == "" then
      line = word
    elseif #line + 1 + #word <= fits then
      line = line .. " " .. word
    else
      lines[#lines + 1] = line
      line = word
    end
  end
  if line ~= "" then
    lines[#lines + 1] = line
  end
  return lines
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

-- The labels of a graph's axes: what it counts above it, the levels under it.
local function graph_title(name)
  local band = text_band(panel_width)
  write(band, name .. ": pixels per level", 0)
  return band_rows(band)
end

local function level_axis()
  local band = text_band(panel_width)
  write(band, "0", 0)
  local middle = math.floor(128 * panel_width / 256) - math.floor(text_width("128") / 2)
  if middle > text_width("0") and middle + text_width("128") < panel_width - text_width("255") then
    write(band, "128", middle)
  end
  write(band, "255", panel_width - text_width("255"))
  return band_rows(band)
end

local described = ("brightness %d contrast %d gamma %g highlights %d shadows %d invert %d"):format(
  table.unpack(parameters, 1, 6))
local caption = {}
for _, text in ipairs({ paths.base_name(input),
  ("brightness %d  contrast %d  gamma %.2f  highlights %d  shadows %d  invert %d"):format(
    table.unpack(parameters, 1, 6)) }) do
  for _, line in ipairs(wrap(text, canvas_width - 2 * MARGIN)) do
    caption[#caption + 1] = line
  end
end

local scaled_width = turned and panel_height or panel_width
local scaled_height = turned and panel_width or panel_height
local left = shown_rows(image:scaled(scaled_width, scaled_height))
local right = shown_rows(corrected:scaled(scaled_width, scaled_height))
local canvas_height = MARGIN + panel_height + MARGIN + LINE + GRAPH_HEIGHT + LINE + MARGIN + #caption * LINE
  + MARGIN
local canvas = NewBitmap(canvas_width, canvas_height, 3)
local gap = string.rep(string.char(BACKGROUND), MARGIN * 3)
local y = 0
local function put(row)
  canvas:setrow(y, row)
  y = y + 1
end
local function put_blank(rows)
  for _ = 1, rows do
    put(string.rep(string.char(BACKGROUND), canvas_width * 3))
  end
end

put_blank(MARGIN)
for r = 0, panel_height - 1 do
  put(gap .. left[r] .. gap .. right[r] .. gap)
end
put_blank(MARGIN)
local titles = { graph_title("original"), graph_title("corrected") }
for r = 1, LINE do
  put(gap .. titles[1][r] .. gap .. titles[2][r] .. gap)
end
local left_graph, right_graph = graph_rows(image), graph_rows(corrected)
for r = 1, GRAPH_HEIGHT do
  put(gap .. left_graph[r] .. gap .. right_graph[r] .. gap)
end
local axis = level_axis()
for r = 1, LINE do
  put(gap .. axis[r] .. gap .. axis[r] .. gap)
end
put_blank(MARGIN)
for _, line in ipairs(caption) do
  local band = text_band(canvas_width)
  write(band, line, MARGIN)
  for _, row in ipairs(band_rows(band)) do
    put(row)
  end
end
put_blank(MARGIN)

local saved, failure = SaveBitmap(canvas, output, { quality = request.quality, subsampling = request.subsampling },
  saves_as == "PNG" and { Exposure = described, Source = input } or nil)
if not saved then
  error(failure, 0)
end
status.say(("preview of %s (%s) saved as %s"):format(input, described, output))
