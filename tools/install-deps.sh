#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks
# need. Idempotent: does nothing when they are all present.
#   tools/install-deps.sh             the normal build
#   tools/install-deps.sh --windows   also what tools/run-windows-tests.sh
#                                     needs: the MinGW-w64 cross compilers
#                                     and Wine, with the i386 architecture
#   tools/install-deps.sh --variants  also what tools/run-variant-tests.sh
#                                     needs: Lua 5.2 and 5.4 and, on amd64, the i386
#                                     libraries of a 32-bit build
#   tools/install-deps.sh --fuzz      also clang and its libFuzzer runtime, for
#                                     tools/run-fuzz.sh
#   tools/install-deps.sh --slurm     also Slurm and munge, for
#                                     tools/run-slurm-shards.sh
# The options may be combined.
set -euo pipefail

required=(
  cmake g++ make pkg-config
  liblua5.3-dev liblog4cplus-dev libboost-date-time-dev
  libpng-dev libjpeg62-turbo-dev zlib1g-dev libdeflate-dev
  libtiff-dev libwebp-dev libheif-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libhwy-dev python3
  python3-pil libjpeg-turbo-progs libimage-exiftool-perl
  jq
)
# python3-pil: the PNG writer's files read back by a reader of its own;
# libjpeg-turbo-progs: djpeg and cjpeg, the whole-file benchmark's yardstick.
# libimage-exiftool-perl: the metadata tests' independent reader.
# jq: the README's commands, run by its test, read analyse's JSON with it.
# A 32-bit x86 toolchain, for the check that the filter's tables do not
# depend on the target. Without it that one check is left out.
optional=()
if [ "$(dpkg --print-architecture)" = "amd64" ]; then
  optional+=(g++-multilib)
fi

windows=()
variants=()
for option in "$@"; do
  case "$option" in
  --windows)
    # The -posix compilers provide std::mutex, which GoogleTest needs (its
    # sources come with libgtest-dev); Wine's 32-bit part is an i386 package.
    windows+=(gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386)
    ;;
  --variants)
    variants+=(liblua5.2-dev liblua5.4-dev)
    if [ "$(dpkg --print-architecture)" = "amd64" ]; then
      variants+=(g++-multilib
                 liblua5.3-dev:i386 liblog4cplus-dev:i386 libboost-date-time-dev:i386
                 libpng-dev:i386 libjpeg62-turbo-dev:i386 libdeflate-dev:i386
                 libtiff-dev:i386 libwebp-dev:i386 libheif-dev:i386 libgtest-dev:i386 libgmock-dev:i386)
    fi
    ;;
  --fuzz)
    required+=(clang libclang-rt-14-dev)
    ;;
  --slurm)
    required+=(slurm-wlm munge)
    ;;
  *)
    echo "usage: tools/install-deps.sh [--windows] [--variants] [--fuzz] [--slurm]" >&2
    exit 2
    ;;
  esac
done

missing_from() {
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      echo "$package"
    fi
  done
}

mapfile -t missing_required < <(missing_from "${required[@]}")
mapfile -t missing_optional < <(missing_from "${optional[@]}")
mapfile -t missing_windows < <(missing_from "${windows[@]}")
mapfile -t missing_variants < <(missing_from "${variants[@]}")
if [ "${#missing_required[@]}" -eq 0 ] && [ "${#missing_optional[@]}" -eq 0 ] &&
   [ "${#missing_windows[@]}" -eq 0 ] && [ "${#missing_variants[@]}" -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
# The i386 packages come from the same archive once dpkg knows the architecture.
if printf '%s\n' "${missing_windows[@]}" "${missing_variants[@]}" | grep -q ':i386$' &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
if [ "${#missing_required[@]}" -gt 0 ]; then
  echo "installing: ${missing_required[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing_required[@]}"
fi
if [ "${#missing_optional[@]}" -gt 0 ]; then
  echo "installing (optional): ${missing_optional[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing_optional[@]}" ||
    echo "warning: could not install ${missing_optional[*]}; the 32-bit table check will be skipped" >&2
fi
if [ "${#missing_windows[@]}" -gt 0 ]; then
  echo "installing (Windows cross build): ${missing_windows[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing_windows[@]}"
fi
if [ "${#missing_variants[@]}" -gt 0 ]; then
  echo "installing (variant builds): ${missing_variants[*]}"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing_variants[@]}"
fi
