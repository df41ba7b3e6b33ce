#!/usr/bin/env bash
# Fails when a library's source file includes a header of a library it does not link. The allowed pairs
# come from the build itself: every kavrin_library(name [DIR d] DEPS ...) call in a CMakeLists.txt names
# its folder and the libraries of ours it links; a library may include its own headers and those of
# everything it links, directly or through them. Headers outside every library (tests/, bench/) are off
# limits to libraries. Run by test.sh before building; `scripts/check-layers.sh --table` prints the table.
set -euo pipefail
cd "$(dirname "$0")/.."

# name<TAB>folder<TAB>deps, one line per kavrin_library call (calls may span lines).
table=$(
  git ls-files -co --exclude-standard -- '*CMakeLists.txt' | while read -r list; do
    base=$(dirname "$list")
    awk -v base="$base" '
      { text = text " " $0 }
      END {
        while ((at = index(text, "kavrin_library(")) > 0) {
          text = substr(text, at + length("kavrin_library("))
          call = substr(text, 1, index(text, ")") - 1)
          n = split(call, word, /[ \t]+/)
          name = ""; dir = ""; deps = ""; mode = ""
          for (i = 1; i <= n; ++i) {
            w = word[i]
            if (w == "") continue
            if (name == "") { name = w; continue }
            if (w == "DIR" || w == "DEPS" || w == "EXCLUDE") { mode = w; continue }
            if (w == "VULKAN_HPP" || w == "OBJECT") { mode = ""; continue }
            if (mode == "DIR") dir = w
            else if (mode == "DEPS") deps = deps " " w
          }
          folder = base
          if (dir != "") folder = (base == "." ? dir : base "/" dir)
          printf "%s\t%s\t%s\n", name, folder, deps
        }
      }' "$list"
  done
)
[[ -n "$table" ]] || { echo "check-layers: no kavrin_library calls found" >&2; exit 1; }

declare -A folderOf libOf direct
while IFS=$'\t' read -r name folder deps; do
  folderOf[$name]=$folder
  libOf[$folder]=$name
  direct[$name]=$deps
done <<< "$table"

# Everything a library links, directly or through what it links.
declare -A closure
for lib in "${!direct[@]}"; do
  seen=" $lib "
  todo=(${direct[$lib]})
  while ((${#todo[@]})); do
    next=${todo[0]}
    todo=("${todo[@]:1}")
    [[ "$seen" == *" $next "* ]] && continue
    seen+="$next "
    [[ -n "${direct[$next]+x}" ]] && todo+=(${direct[$next]})
  done
  closure[$lib]=$seen
done

if [[ "${1:-}" == "--table" ]]; then
  for lib in "${!folderOf[@]}"; do printf '%-18s %-24s%s\n' "$lib" "${folderOf[$lib]}/" "${direct[$lib]}"; done | sort
  exit 0
fi

# Sets `owner` to the library a file belongs to: its folder's, or that of the folder above its native/linux/.
library_of() {
  local dir=${1%/*}
  [[ "$dir" == "$1" ]] && dir=.
  dir=${dir%/native/linux}
  owner=${libOf[$dir]:-}
}

# Sets `normal` to a relative path without "." and ".." segments.
normalise() {
  local -a parts out=()
  local part
  IFS=/ read -ra parts <<< "$1"
  for part in "${parts[@]}"; do
    case "$part" in
      "" | .) ;;
      ..) ((${#out[@]})) && unset 'out[${#out[@]}-1]' ;;
      *) out+=("$part") ;;
    esac
  done
  normal=$(IFS=/; printf '%s' "${out[*]}")
}

failures=0
while read -r file; do
  library_of "$file"
  lib=$owner
  [[ -n "$lib" ]] || continue
  here=${file%/*}
  while IFS= read -r header; do
    if [[ -f "$here/$header" ]]; then
      normalise "$here/$header"
      target=$normal
    elif [[ -f "$header" ]]; then
      target=$header
    else
      echo "$file: includes \"$header\", which is not in the sources"
      failures=$((failures + 1))
      continue
    fi
    library_of "$target"
    if [[ -z "$owner" ]]; then
      echo "$file ($lib): includes \"$header\", which belongs to no library"
      failures=$((failures + 1))
    elif [[ "${closure[$lib]}" != *" $owner "* ]]; then
      echo "$file ($lib): includes \"$header\" of $owner, which $lib does not link"
      failures=$((failures + 1))
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp')

if ((failures)); then
  echo "check-layers: $failures include(s) run against the layers; link the library in its CMakeLists.txt (DEPS) or move the code."
  exit 1
fi
echo "check-layers: every include stays within the libraries its library links."
