-- imageeng scripts/auto-exposure.lua IN OUT
-- Asks the adjustment plug-in for exposure parameters that suit IN, prints
-- them, corrects the image with them and saves the result as OUT.
local input, output = ...
if not input or not output then
  error("usage: imageeng scripts/auto-exposure.lua IN OUT", 0)
end

local image = assert(LoadBitmap(input))
local format = image:format()
if format ~= 3 and format ~= 5 then
  error(("cannot correct '%s': only RGB and gray images are supported"):format(input), 0)
end

local parameters = GetAutoExposure(image)
if not parameters then
  error(("the exposure analysis of '%s' did not finish"):format(input), 0)
end
print(("brightness %d  contrast %d  gamma %.2f  highlights %d  shadows %d  invert %d"):format(
  parameters[1], parameters[2], parameters[3], parameters[4], parameters[5], parameters[6]))

local corrected = SetExposure(image, parameters)
if not corrected then
  error(("the exposure correction of '%s' did not finish"):format(input), 0)
end
assert(SaveBitmap(corrected, output))
print("saved " .. output)
