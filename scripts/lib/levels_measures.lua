-- What the levels analysis reads from an image: the channels' histograms
-- (transparent pixels weighed out), and the luminance of a thumbnail as any
-- tone curve would leave it.
local tone = require("tone_curve")

local measures = {}

-- The image's histograms (one for gray, three for colour) as tables indexed
-- 0..255, and the number of pixels they hold. With `alpha`, a pixel counts
-- alpha / 255 of a pixel.
function measures.histograms(image, alpha)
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

-- A copy of the image at most `size` pixels across, its pixels as lists of
-- bytes (gray: the same in all three) and weights: what the luminance is
-- read from. Luminance tells how light the scene looks, which the channels
-- alone do not (an orange flower is dark in blue, a green leaf in red).
function measures.thumbnail(image, alpha, size)
  local width, height = image:width(), image:height()
  local scale = math.min(1, size / math.max(width, height, 1))
  local w, h = math.max(1, math.floor(0.5 + width * scale)), math.max(1, math.floor(0.5 + height * scale))
  if w ~= width or h ~= height then
    image = image:scaled(w, h)
    alpha = alpha and alpha:scaled(w, h)
  end
  local gray = image:format() == 5
  local bytes = gray and 1 or 3
  local thumb = { red = {}, green = {}, blue = {}, weight = {}, total = 0 }
  local n = 0
  for y = 0, h - 1 do
    local row = image:row(y)
    local weights = alpha and alpha:row(y)
    for x = 0, w - 1 do
      n = n + 1
      local r, g, b
      if gray then
        r = row:byte(x + 1)
        g, b = r, r
      else
        r, g, b = row:byte(x * bytes + 1, x * bytes + 3)
      end
      thumb.red[n], thumb.green[n], thumb.blue[n] = r, g, b
      local weight = weights and weights:byte(x + 1) / 255 or 1
      thumb.weight[n] = weight
      thumb.total = thumb.total + weight
    end
  end
  thumb.count = n
  return thumb
end

-- The median luminance (as an sRGB level on 0..1) of the thumbnail with
-- `curve` applied to each component, and the histogram of its luminance in
-- levels.
local BINS = 1024
function measures.luminance_after(thumb, curve)
  local bins, levels_histogram = {}, {}
  for i = 0, BINS - 1 do
    bins[i] = 0
  end
  for level = 0, 255 do
    levels_histogram[level] = 0
  end
  local red, green, blue, weight = thumb.red, thumb.green, thumb.blue, thumb.weight
  for i = 1, thumb.count do
    local y = 0.2126 * tone.LINEAR[curve[red[i]]] + 0.7152 * tone.LINEAR[curve[green[i]]] + 0.0722 * tone.LINEAR[curve[blue[i]]]
    local bin = math.min(BINS - 1, math.floor(math.sqrt(y) * BINS))
    bins[bin] = bins[bin] + weight[i]
  end
  local half, sum, median = thumb.total / 2, 0, 1
  for i = 0, BINS - 1 do
    sum = sum + bins[i]
    if sum >= half and bins[i] > 0 then
      median = ((i + 0.5) / BINS) ^ 2
      break
    end
  end
  for i = 0, BINS - 1 do
    local level = math.floor(0.5 + 255 * tone.linear_to_srgb(((i + 0.5) / BINS) ^ 2))
    levels_histogram[level] = levels_histogram[level] + bins[i]
  end
  return tone.linear_to_srgb(median), levels_histogram
end

-- The mean of the channels' histograms: how the tones are spread, with every
-- channel counted alike.
function measures.pooled(hs)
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

-- The level (as 0..1) below which the share `q` of `total` in `h` lies.
function measures.quantile(h, total, q)
  local sum = 0
  for level = 0, 255 do
    sum = sum + h[level]
    if sum >= q * total then
      return level / 255
    end
  end
  return 1
end

-- `h` moved through `curve`.
function measures.through(h, curve)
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

-- The darkest level with more than `limit` at or below it.
function measures.lowest_above(h, limit)
  local sum = 0
  for level = 0, 255 do
    sum = sum + h[level]
    if sum > limit then
      return level
    end
  end
  return 255
end

-- The brightest level with more than `limit` at or above it.
function measures.highest_above(h, limit)
  local sum = 0
  for level = 255, 0, -1 do
    sum = sum + h[level]
    if sum > limit then
      return level
    end
  end
  return 0
end

-- The share of `total` that levels `from`..`to` of `h` hold.
function measures.share(h, total, from, to)
  local sum = 0
  for level = from, to do
    sum = sum + h[level]
  end
  return sum / total
end

return measures
