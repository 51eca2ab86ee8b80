-- The engine's script API, checked from a script: imageeng api-checks.lua DIR
local dir = assert(arg[1], "usage: api-checks.lua DIR")

local function expect_error(f, text)
  local ok, message = pcall(f)
  assert(not ok, "an error was expected: " .. text)
  assert(tostring(message):find(text, 1, true), message)
end

-- NewBitmap and its argument checks.
local gray = NewBitmap(3, 2, 5)
assert(gray:width() == 3 and gray:height() == 2 and gray:stride() == 3 and gray:format() == 5)
assert(gray:get(2, 1) == 0, "new bitmaps are zero-filled")
assert(NewBitmap(3, 2, 3, 20):stride() == 20)
expect_error(function() NewBitmap(4, 4, 3, 11) end, "stride smaller than a row")
expect_error(function() NewBitmap(4, 4, 6) end, "format must be 0..5")
expect_error(function() NewBitmap(-1, 4, 5) end, "width out of range")
-- Integers are integers on Lua 5.2 too, whose numbers are all floating point.
assert(NewBitmap(3.0, "2", 5):width() == 3)
expect_error(function() NewBitmap(2.5, 4, 5) end, "number has no integer representation")
expect_error(function() NewBitmap(1e300, 4, 5) end, "number has no integer representation")

-- Methods and their range checks.
local rgb = NewBitmap(4, 3, 3, 16)
rgb:set(3, 2, 1, 2, 3)
assert(select("#", rgb:get(3, 2)) == 3)
local r, g, b = rgb:get(3, 2)
assert(r == 1 and g == 2 and b == 3)
assert(rgb:row(2) == string.rep("\0", 9) .. "\1\2\3")
rgb:setrow(0, string.rep("\9", 12))
assert(rgb:get(0, 0) == 9)
expect_error(function() rgb:get(4, 0) end, "coordinate out of range")
expect_error(function() rgb:get(0, -1) end, "coordinate out of range")
expect_error(function() rgb:set(0, 0, 1, 2, 256) end, "byte value out of range")
expect_error(function() rgb:set(0, 0, 1, 2) end, "number expected")
expect_error(function() rgb:get(0.5, 0) end, "number has no integer representation")
expect_error(function() rgb:set(0, 0, 1, 2, 0 / 0) end, "number has no integer representation")
expect_error(function() rgb:setrow(0, "short") end, "exactly one row")
expect_error(function() rgb:row(3) end, "coordinate out of range")

-- :histogram() counts red, green and blue wherever each format keeps them
-- (not the fourth byte of the 4-byte formats), over padded strides; gray
-- has one table. The count of level v is at index v + 1.
for format, bytes in pairs({ [0] = { 9, 1, 2, 3 }, { 3, 2, 1, 9 }, { 9, 3, 2, 1 }, { 1, 2, 3 }, { 3, 2, 1 } }) do
  local bitmap = NewBitmap(2, 3, format, 2 * #bytes + 5)
  bitmap:set(1, 2, table.unpack(bytes))
  local counts = { bitmap:histogram() }
  assert(#counts == 3, "format " .. format)
  for channel, level in ipairs({ 1, 2, 3 }) do
    local histogram = counts[channel]
    assert(#histogram == 256 and histogram[level + 1] == 1 and histogram[1] == 5, "format " .. format)
  end
end
gray:set(0, 0, 255)
local levels = { gray:histogram() }
assert(#levels == 1 and levels[1][1] == 5 and levels[1][256] == 1)
assert(NewBitmap(0, 0, 3):histogram()[1] == 0)

-- :scaled() averages areas: partly covered pixels count by their share.
local strip = NewBitmap(3, 1, 5)
strip:setrow(0, "\0\90\180")
local halved = strip:scaled(2, 1)
assert(halved:width() == 2 and halved:height() == 1 and halved:format() == 5)
assert(halved:row(0) == "\30\150", "(0 + 90 / 2) / 1.5 and (90 / 2 + 180) / 1.5")
local block = NewBitmap(2, 2, 3, 11)
block:set(0, 0, 10, 20, 30) block:set(1, 0, 20, 30, 40) block:set(0, 1, 30, 40, 50) block:set(1, 1, 41, 51, 61)
local mean = block:scaled(1, 1)
assert(select("#", mean:get(0, 0)) == 3)
local mr, mg, mb = mean:get(0, 0)
assert(mr == 25 and mg == 35 and mb == 45, "means rounded to nearest: 25.25, 35.25, 45.25")
assert(block:scaled(4, 2):row(1) == "\30\40\50\30\40\50\41\51\61\41\51\61", "enlarging repeats pixels")
expect_error(function() block:scaled(0, 1) end, "width out of range")
expect_error(function() NewBitmap(0, 0, 3):scaled(1, 1) end, "empty bitmap")

-- PNG text entries are checked before anything is written.
expect_error(function() SaveBitmap(block, dir .. "/t.png", nil, { key = 1 }) end, "strings keyed by strings")
local none, message = SaveBitmap(block, dir .. "/t.jpg", nil, { Key = "v" })
assert(none == nil and message:find("only be saved in a PNG", 1, true), message)
none, message = SaveBitmap(block, dir .. "/t.png", nil, { [""] = "v" })
assert(none == nil and message:find("no PNG text keyword", 1, true), message)
assert(SaveBitmap(block, dir .. "/t.png", nil, { Key = "value" }))

-- Round trips through files for the formats that come back as they went,
-- with padded strides.
local function fill(bitmap, seed)
  local bpp = math.floor(#bitmap:row(0) / bitmap:width())
  for y = 0, bitmap:height() - 1 do
    local bytes = {}
    for i = 1, bitmap:width() * bpp do
      bytes[i] = string.char((i * 37 + y * 11 + seed) % 256)
    end
    bitmap:setrow(y, table.concat(bytes))
  end
end

local cases = {
  { format = 5, bpp = 1, files = { "png", "pgm", "pnm" } },
  { format = 3, bpp = 3, files = { "png", "ppm", "pnm" } },
  { format = 1, bpp = 4, files = { "png" } },  -- alpha survives in PNG only
}
for _, case in ipairs(cases) do
  for _, pad in ipairs({ 0, 1, 13 }) do
    local image = NewBitmap(7, 5, case.format, 7 * case.bpp + pad)
    fill(image, case.format + pad)
    for _, extension in ipairs(case.files) do
      local path = ("%s/round-%d-%d.%s"):format(dir, case.format, pad, extension)
      assert(SaveBitmap(image, path))
      local back = assert(LoadBitmap(path))
      assert(back:format() == case.format and back:width() == 7 and back:height() == 5, path)
      assert(back:stride() == 7 * case.bpp, "loaded bitmaps are packed")
      for y = 0, 4 do
        assert(back:row(y) == image:row(y), path .. " row " .. y)
      end
    end
  end
end

-- JPEG is lossy: its geometry and format come back.
assert(SaveBitmap(rgb, dir .. "/lossy.jpg", 80))
local jpeg = assert(LoadBitmap(dir .. "/lossy.jpg"))
assert(jpeg:format() == 3 and jpeg:width() == 4 and jpeg:height() == 3)

-- Failures return nil and a message naming the file.
none, message = LoadBitmap(dir .. "/missing.png")
assert(none == nil and message:find("missing.png", 1, true), message)
none, message = SaveBitmap(rgb, dir .. "/no/such/folder/x.png")
assert(none == nil and message:find("x.png", 1, true), message)
expect_error(function() SaveBitmap(rgb, dir .. "/x.jpg", 101) end, "quality")
none, message = LoadPlugin(dir .. "/missing.so")
assert(none == nil and message:find("cannot load plug-in", 1, true), message)

-- Alpha apart from the colour, and back.
local rgba = NewBitmap(3, 2, 1)
fill(rgba, 5)
assert(SaveBitmap(rgba, dir .. "/rgba.png"))
local colour, alpha = assert(LoadBitmap(dir .. "/rgba.png", { alpha = "separate" }))
assert(colour:format() == 3 and alpha:format() == 5 and alpha:width() == 3)
local b0, g0, r0, a0 = rgba:get(2, 1)
local r1, g1, b1 = colour:get(2, 1)
assert(r1 == r0 and g1 == g0 and b1 == b0 and alpha:get(2, 1) == a0)
assert(SaveBitmap(colour, dir .. "/rejoined.png", { alpha = alpha }))
local rejoined = assert(LoadBitmap(dir .. "/rejoined.png"))
for y = 0, 1 do
  assert(rejoined:row(y) == rgba:row(y), "rejoined row " .. y)
end
local opaque, noAlpha = LoadBitmap(dir .. "/lossy.jpg", { alpha = "separate" })
assert(opaque:format() == 3 and noAlpha == nil)
assert(LoadBitmap(dir .. "/rgba.png", { alpha = "keep" }):format() == 1)
expect_error(function() LoadBitmap(dir .. "/rgba.png", { alpha = "drop" }) end, 'alpha must be "separate" or "keep"')
expect_error(function() SaveBitmap(colour, dir .. "/x.png", { alpha = colour }) end, "alpha must be a gray bitmap")
expect_error(function() SaveBitmap(colour, dir .. "/x.png", { alpha = NewBitmap(2, 2, 5) }) end,
  "alpha must have the size")

-- Save options.
assert(SaveBitmap(rgb, dir .. "/opts.jpg", { quality = 70, subsampling = "444", metadata = jpeg }))
assert(SaveBitmap(rgb, dir .. "/opts.jpg", { subsampling = 422 }))
assert(SaveBitmap(rgb, dir .. "/opts.png", { metadata = NewBitmap(1, 1, 5) }), "a bitmap without a file has none")
expect_error(function() SaveBitmap(rgb, dir .. "/x.jpg", { quality = 0 }) end, "quality must be an integer in 1..100")
expect_error(function() SaveBitmap(rgb, dir .. "/x.jpg", { quality = 50.5 }) end, "quality must be an integer")
expect_error(function() SaveBitmap(rgb, dir .. "/x.jpg", { subsampling = "411" }) end, "subsampling must be")
expect_error(function() SaveBitmap(rgb, dir .. "/x.jpg", { optimize = 1 }) end, "optimize must be true or false")
assert(SaveBitmap(rgb, dir .. "/fitted.jpg", { optimize = true }))
expect_error(function() SaveBitmap(rgb, dir .. "/x.jpg", { metadata = "photo.jpg" }) end, "metadata must be the bitmap")

-- Questions about paths.
assert(SameFile(dir .. "/rgba.png", dir .. "/./rgba.png"))
assert(not SameFile(dir .. "/rgba.png", dir .. "/rejoined.png"))
assert(not SameFile(dir .. "/rgba.png", dir .. "/missing.png"))
assert(PathKind(dir) == "folder" and PathKind(dir .. "/rgba.png") == "file" and PathKind(dir .. "/missing") == nil)
assert(PathKind("/dev/null") == "other")
assert(SaveTypeOf("a.JPEG") == "JPEG" and SaveTypeOf("b.pnm") == "PNM")
assert(SaveTypeOf("c.tiff") == "TIFF" and SaveTypeOf("d.WebP") == "WEBP")
none, message = SaveTypeOf("e.heic")
assert(none == nil and message:find("unknown file type", 1, true), message)

print("api checks passed")
