# The libraries that the engine stand-in builds on: Lua, the logger and Boost
# for the engine library, libpng and libjpeg for the host's codecs. Included
# by the engine's own build and by a project that builds the engine inside it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua5.3)
find_package(log4cplus CONFIG REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS date_time)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Threads REQUIRED)
