# The libraries that the engine stand-in builds on: Lua, the logger and Boost
# for the engine library, libpng, zlib (PNG profiles), libdeflate (PNG image data) and libjpeg for the host's codecs. Included
# by the engine's own build and by a project that builds the engine inside it.
# libtiff, libwebp (with its mux and demux parts, for the metadata chunks)
# and libheif (HEIC and AVIF, read only) serve the host's other types.
# KIV_LUA_VERSION: 5.3 unless the including project chose 5.2 or 5.4.
if(NOT KIV_LUA_VERSION)
  set(KIV_LUA_VERSION 5.3)
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET lua${KIV_LUA_VERSION})
find_package(log4cplus CONFIG REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS date_time)
find_package(PNG REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
pkg_check_modules(DEFLATE REQUIRED IMPORTED_TARGET libdeflate)
find_package(TIFF REQUIRED)
pkg_check_modules(WEBP REQUIRED IMPORTED_TARGET libwebp libwebpmux libwebpdemux)
pkg_check_modules(HEIF REQUIRED IMPORTED_TARGET libheif)
find_package(Threads REQUIRED)
