# Sourced by the benchmarks: fetches a file of an npm package version into
# the folder named by $cache, once.
# fetch PACKAGE VERSION FILE -> path of the file, unpacked once into the cache
fetch() {
  local dir="$cache/$(echo "$1" | tr '/@' '__')-$2"
  if [ ! -f "$dir/$3" ]; then
    mkdir -p "$dir"
    (cd "$dir" && npm pack --silent "$1@$2" >/dev/null && tar xzf ./*.tgz)
  fi
  echo "$dir/$3"
}
