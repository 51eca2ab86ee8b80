-- The six exposure parameters on the command line, in SetExposure's order:
-- all six as values after the paths, or each by name, the unnamed neutral.
local options = require("options")

local exposure = {}

exposure.parameters = {
  { name = "brightness", kind = "integer", min = -255, max = 255, default = 0,
    help = "offset in levels, default 0" },
  { name = "contrast", kind = "integer", min = -100, max = 100, default = 0, help = "default 0" },
  { name = "gamma", kind = "number", min = 0.1, max = 10, default = 1, help = "1 = none, the default" },
  { name = "highlights", kind = "integer", min = 0, max = 100, default = 0, help = "percent, default 0" },
  { name = "shadows", kind = "integer", min = 0, max = 100, default = 0, help = "percent, default 0" },
  { name = "invert", kind = "integer", values = { 0, 1 }, default = 0, help = "1 inverts, default 0" },
}

-- True when any of the six was given by name.
function exposure.named(request)
  for _, parameter in ipairs(exposure.parameters) do
    if request[parameter.name] ~= nil then
      return true
    end
  end
  return false
end

-- Splits request.positional into the paths and the six values in order
-- (the numbers that end the arguments, `paths_at_least` paths before them).
-- Returns the paths and the values, or the paths and nil when none of the
-- six was given either way.
function exposure.read(request, description, paths_at_least)
  local positional = request.positional
  local count = #exposure.parameters
  -- Numbers before the six that name nothing on disk are values too many
  -- (a file called "0" is still an input).
  local trailing = 0
  while trailing < #positional and tonumber(positional[#positional - trailing]) do
    trailing = trailing + 1
  end
  for i = #positional - trailing + 1, #positional - count do
    if PathKind(positional[i]) == nil then
      options.usage_error(description, ("%d values given: give the six values in order after the paths, or name"
        .. " them"):format(trailing))
    end
  end
  local given = math.min(trailing, count)
  local named = exposure.named(request)
  if (given ~= 0 and given ~= count) or (given > 0 and named) or #positional - given < paths_at_least then
    options.usage_error(description, "give all six values in order after the paths, or name them")
  end
  local paths = {}
  for i = 1, #positional - given do
    paths[i] = positional[i]
  end
  if given == 0 and not named then
    return paths, nil
  end
  local values = {}
  for i, parameter in ipairs(exposure.parameters) do
    local value = request[parameter.name]
    if given > 0 then
      value = options.convert(description, parameter, positional[#positional - given + i])
    end
    if value == nil then
      value = parameter.default
    end
    values[i] = value
  end
  return paths, values
end

-- The neutral six: what SetExposure leaves unchanged.
function exposure.neutral()
  local values = {}
  for i, parameter in ipairs(exposure.parameters) do
    values[i] = parameter.default
  end
  return values
end

return exposure
