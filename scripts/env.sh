# Shared build settings for the scripts: ccache keyed on paths relative to the source root, so a
# fresh clone elsewhere reuses the same cache.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
# Precompiled headers: ccache cannot see __TIME__ or #defines through them, nor trust a header's
# timestamps; our sources use neither, so these let compiles with a PCH come from the cache.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
jobs=${TALVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
