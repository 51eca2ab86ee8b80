-- The bundled scripts' command line, read one way for all of them: options
-- described in tables, checked against their ranges with the same messages,
-- the rest kept in order as positional arguments.
--
--   local options = require("options")
--   local description = {
--     usage = "usage: imageeng NAME ...",
--     options = options.join(own_options, job.save_options),
--     min = 1,                     -- positional arguments at least
--   }
--   local request = options.parse({ ... }, description)
--   if request.help then print(options.help(description)) return end
--
-- An option is a table: `name` (written --name V or --name=V), `kind`, and
-- for the help a `help` text that the range is appended to.
--   kind = "flag"     no value; true when given
--   kind = "integer"  whole numbers; `min`, `max` bound them
--   kind = "number"   any number; `min`, `max`, or `above` (exclusive)
--   kind = "choice"   one of the strings in `choices`
--   kind = "text"     any text, or what matches `pattern` (then `describe`
--                     says what that is)
-- Every option with a value has a range, and the help shows it. `values`
-- (a list) narrows an integer to those values. `default` is what a
-- script takes when the option is missing; the parser leaves it missing, so
-- that a script can tell "not given" from "given as the default".
-- Adding an option is adding such a table, e.g.
--   { name = "analysis", kind = "choice", choices = { "standard", "levels" },
--     default = "standard", help = "which automatic analysis" }
local options = {}

-- The integer a number stands for, or nil; math.tointeger is Lua 5.3's only.
options.tointeger = math.tointeger or function(n)
  if n and n == math.floor(n) and n >= -2 ^ 63 and n < 2 ^ 63 then
    return n
  end
end

-- One list of the options of all lists given, in order.
function options.join(...)
  local all = {}
  for _, list in ipairs({ ... }) do
    for _, option in ipairs(list) do
      all[#all + 1] = option
    end
  end
  return all
end

function options.usage_error(description, message)
  UsageError(message .. "\n" .. description.usage)
end

-- What values `option` takes, as the messages and the help say it.
function options.range(option)
  if option.kind == "choice" then
    return table.concat(option.choices, ", ")
  end
  if option.kind == "text" then
    return option.describe or "a text"
  end
  if option.values then
    return table.concat(option.values, " or ")
  end
  local bounds
  if option.above then
    bounds = ("above %s"):format(option.above)
  elseif option.min and option.max then
    bounds = ("%s..%s"):format(option.min, option.max)
  end
  if option.kind == "integer" then
    return bounds and "an integer in " .. bounds or "an integer"
  end
  return bounds and "a number " .. (option.above and bounds or "in " .. bounds) or "a number"
end

-- The value `text` for `option`, or a usage error naming its range.
function options.convert(description, option, text)
  local value
  local number = tonumber(text)
  if option.kind == "integer" then
    value = options.tointeger(number)
    if number and not value then
      options.usage_error(description, ("--%s must be an integer, not '%s'"):format(option.name, text))
    end
  elseif option.kind == "number" then
    value = number
  elseif option.kind == "choice" then
    for _, choice in ipairs(option.choices) do
      if text == choice then
        value = choice
      end
    end
  elseif option.kind == "text" then
    value = text
    if option.pattern and not text:match(option.pattern) then
      value = nil
    end
  end
  local ok = value ~= nil
  if ok and option.min and value < option.min then ok = false end
  if ok and option.max and value > option.max then ok = false end
  if ok and option.above and value <= option.above then ok = false end
  if ok and option.values then
    ok = false
    for _, allowed in ipairs(option.values) do
      if value == allowed then ok = true end
    end
  end
  if not ok then
    options.usage_error(description, ("--%s must be %s, not '%s'"):format(option.name, options.range(option),
      tostring(text)))
  end
  return value
end

-- The usage and one line per option.
function options.help(description)
  local lines = { description.usage, "options:" }
  for _, option in ipairs(description.options or {}) do
    local name = "--" .. option.name .. (option.kind == "flag" and "" or " V")
    local text = option.help and option.help .. " (" .. options.range(option) .. ")" or options.range(option)
    if option.kind == "flag" then
      text = option.help
    end
    lines[#lines + 1] = ("  %-18s %s"):format(name, text)
  end
  lines[#lines + 1] = ("  %-18s %s"):format("-h, --help", "this text")
  return table.concat(lines, "\n")
end

-- The host's batch options given after the script would pass for file names.
local HOST_OPTIONS = { ["-j"] = true, ["--skip-existing"] = true, ["--shard"] = true }

-- Reads the arguments: options anywhere before "--" as --name V or
-- --name=V, the others in order in `positional` (at least description.min
-- of them). "-10" is a value, not an option; after "--" everything is
-- positional. Returns a table with `positional`, the options given by name
-- with "-" turned into "_" (in_place), and `help` when -h or --help came
-- first among the options.
function options.parse(arguments, description)
  local by_name = {}
  for _, option in ipairs(description.options or {}) do
    by_name[option.name] = option
  end
  local request = { positional = {} }
  local i, ended = 1, false
  while i <= #arguments do
    local argument = arguments[i]
    local name, inline
    if not ended then
      name, inline = argument:match("^%-%-([%w%-]+)=(.*)$")
      name = name or argument:match("^%-%-([%w%-]+)$")
    end
    if ended then
      request.positional[#request.positional + 1] = argument
    elseif argument == "--" then
      ended = true
    elseif argument == "-h" or argument == "--help" then
      request.help = true
      return request
    elseif HOST_OPTIONS[argument] or argument:match("^%-j%d+$") then
      options.usage_error(description, ("%s is an option of imageeng: give it before the script"):format(argument))
    elseif name then
      local option = by_name[name]
      if not option then
        options.usage_error(description, ("unknown option --%s"):format(name))
      end
      local key = name:gsub("%-", "_")
      if option.kind == "flag" then
        if inline then
          options.usage_error(description, ("--%s takes no value"):format(name))
        end
        request[key] = true
      else
        local text = inline
        if not text then
          i = i + 1
          text = arguments[i]
          if text == nil then
            options.usage_error(description, ("--%s needs a value"):format(name))
          end
        end
        request[key] = options.convert(description, option, text)
      end
    else
      request.positional[#request.positional + 1] = argument
    end
    i = i + 1
  end
  if #request.positional < (description.min or 0) then
    options.usage_error(description, "wrong number of arguments")
  end
  return request
end

return options
