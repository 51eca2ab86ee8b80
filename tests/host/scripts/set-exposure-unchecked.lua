-- imageeng set-exposure-unchecked.lua IN OUT BRIGHTNESS CONTRAST GAMMA HIGHLIGHTS SHADOWS INVERT
-- SetExposure with the six values as given, without the bundled script's
-- range checks: for comparing builds on the module's widest arithmetic.
local input, output = ...
local values = {}
for i = 1, 6 do
  values[i] = tonumber((select(i + 2, ...)))
end
local image = assert(LoadBitmap(input))
local corrected = assert(SetExposure(image, values))
assert(SaveBitmap(corrected, output))
print("saved " .. output)
