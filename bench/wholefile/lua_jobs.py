"""The Lua scripts the whole-file benchmark runs in imageeng, each printing
the figures it times (milliseconds of CPU time)."""
import os

STEPS_LUA = """
local input, output = ...
local t = os.clock()
local image = assert(LoadBitmap(input))
local load = os.clock() - t
t = os.clock()
local result = assert(SetExposure(image, {10, 20, 1.2, 50, 30, 0}))
local exposure = os.clock() - t
t = os.clock()
assert(SaveBitmap(result, output, {metadata = image, quality = 92, subsampling = "420"}))
local save = os.clock() - t
print(string.format("%.1f %.1f %.1f", load * 1e3, exposure * 1e3, save * 1e3))
"""

PNG_LUA = """
local input, output = ...
local t = os.clock()
local image = assert(LoadBitmap(input))
local load = os.clock() - t
t = os.clock()
assert(SaveBitmap(image, output, {metadata = image}))
local save = os.clock() - t
print(string.format("%.1f %.1f", load * 1e3, save * 1e3))
"""

EXPOSURE_LUA = """
local input, mode = ...
local image = assert(LoadBitmap(input))
local values = {10, 20, 1.2, 50, 30, 0}
local t = os.clock()
local result = assert(SetExposure(image, values))
local first = os.clock() - t
if mode == "mapped" then
  result = nil
  collectgarbage()
  collectgarbage()
  t = os.clock()
  result = assert(SetExposure(image, values))
  first = os.clock() - t
end
print(string.format("%.1f", first * 1e3))
"""

CONVERT_LUA = """
local from, to = ...
assert(SaveBitmap(assert(LoadBitmap(from)), to))
"""

def script(args, name, text):
    path = os.path.join(args.work, name)
    with open(path, "w") as out:
        out.write(text)
    return path
