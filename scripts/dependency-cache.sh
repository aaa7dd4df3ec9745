# Sourced by the install scripts. The dependency cache lives outside the
# clone: $VELTOR_CACHE, else veltorsvc in the user's cache folder. Each
# dependency has a folder named by a hash of everything that produces it
# (the script, the files it builds with, the versions and flags it is
# given), so a change to any of them is built afresh into a new folder on
# the next run instead of being hidden by what an older run left there.
# Older folders stay but are never read again.

dependency_cache_root() {
  echo "${VELTOR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/veltorsvc}"
}

# dependency_cache_folder NAME FILE... : the folder for NAME, keyed by the
# contents of the FILEs (this file among them) and the text on standard
# input (versions, flags).
dependency_cache_folder() {
  local name="$1"
  shift
  local key
  key=$({
    cat -- "${BASH_SOURCE[0]}" "$@"
    cat
  } | sha256sum | cut -c1-16)
  echo "$(dependency_cache_root)/$name-$key"
}
