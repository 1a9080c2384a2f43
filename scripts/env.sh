# Shared build settings for the scripts: ccache keyed on paths relative to the source root, so a
# fresh clone elsewhere reuses the same cache.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
jobs=${TALVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
