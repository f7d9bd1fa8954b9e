# Sourced by the library build scripts: fetch_source PACKAGE unpacks Debian's
# newest source of PACKAGE that downloads in full under $deps/src and prints
# its folder. The deb-src lines live under $deps/apt, derived from the
# machine's own apt configuration (every "Types: deb" stanza of its
# debian.sources, as deb-src); the system's apt files stay as they are.
# Needs $deps set by the caller.

debian_source_apt_dir=$deps/apt
debian_source_opts=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$debian_source_apt_dir/parts"
  -o "Dir::State::Lists=$debian_source_apt_dir/lists" -o "Dir::Cache=$debian_source_apt_dir/cache"
  -o Debug::NoLocking=1 -o APT::Sandbox::User=root)
debian_source_ready=""

debian_source_prepare() {
  [ -n "$debian_source_ready" ] && return 0
  local system_sources=${PIXTRIM_APT_SOURCES:-/etc/apt/sources.list.d/debian.sources}
  if [ ! -r "$system_sources" ]; then
    echo "no $system_sources to derive Debian's source lines from (set PIXTRIM_APT_SOURCES)" >&2
    return 1
  fi
  mkdir -p "$debian_source_apt_dir"/{lists/partial,parts,cache/archives/partial} "$deps/src"
  sed -E 's/^Types:[[:space:]]*deb([[:space:]].*)?$/Types: deb-src/' "$system_sources" \
    >"$debian_source_apt_dir/parts/debian.sources"
  apt-get "${debian_source_opts[@]}" -qq update >&2
  debian_source_ready=1
}

# A version whose files cannot all be fetched falls back to the one before.
fetch_source() {
  local package=$1 version
  debian_source_prepare || return 1
  for version in $(apt-cache "${debian_source_opts[@]}" showsrc "$package" |
    awk '/^Version:/ {print $2}' | sort -r -V -u); do
    rm -rf "${deps:?}/src/$package"
    mkdir -p "$deps/src/$package"
    if (cd "$deps/src/$package" && apt-get "${debian_source_opts[@]}" -qq source "$package=$version" >/dev/null 2>&1); then
      find "$deps/src/$package" -mindepth 1 -maxdepth 1 -type d | head -n 1
      return 0
    fi
    echo "source $package $version not available, trying an older one" >&2
  done
  echo "no source of $package could be fetched" >&2
  return 1
}
