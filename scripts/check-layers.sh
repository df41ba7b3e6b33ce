#!/usr/bin/env bash
# Two checks on every include of the sources, run by test.sh before building.
# The folders: each folder may include only itself and the folders below it in the order stated below; folders
# on one line sit side by side and may not include each other. tests/ and bench/ stand above everything.
# The libraries: a library may include its own headers and those of everything it links, directly or through
# them, as its kavrin_library(name [DIR d] DEPS ...) call in a CMakeLists.txt names them. Headers outside every
# library (tests/, bench/) are off limits to libraries. `scripts/check-layers.sh --table` prints both orders.
set -euo pipefail
cd "$(dirname "$0")/.."
# Allow the check to run on another tree (the tests give it a scratch copy).
[[ -n "${KAVRIN_LAYERS_ROOT:-}" ]] && cd "$KAVRIN_LAYERS_ROOT"

# Bottom to top.
folder_order=(
  "examples/plugins"
  "platform"
  "threading"
  "vulkan"
  "dialog output"
  "engine"
  "graph"
  "framework"
  "vkgl"
  "app examples/framework"
)
declare -A levelOf
for level in "${!folder_order[@]}"; do
  for folder in ${folder_order[$level]}; do levelOf[$folder]=$level; done
done
# Sets `top` to the folder of the order a path lies in (empty for tests/, bench/ and anything unnamed).
top_folder() {
  local first=${1%%/*}
  if [[ "$first" == examples ]]; then
    local rest=${1#examples/}
    first="examples/${rest%%/*}"
  fi
  top=""
  [[ -n "${levelOf[$first]+x}" ]] && top=$first
  return 0
}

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
  echo "Folders, bottom to top (side by side on one line):"
  for level in "${!folder_order[@]}"; do printf '  %s\n' "${folder_order[$level]}"; done
  echo "Libraries and what they link:"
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
  top_folder "$file"
  from=$top
  [[ -n "$lib" || -n "$from" ]] || continue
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
    if [[ -n "$from" ]]; then
      top_folder "$target"
      if [[ -z "$top" ]]; then
        echo "$file: includes \"$header\" from outside the ordered folders"
        failures=$((failures + 1))
        continue
      elif [[ "$top" != "$from" ]] && ((levelOf[$top] >= levelOf[$from])); then
        way=up
        ((levelOf[$top] == levelOf[$from])) && way=sideways
        echo "$file: includes \"$header\", which goes $way from $from/ to $top/"
        failures=$((failures + 1))
        continue
      fi
    fi
    [[ -n "$lib" ]] || continue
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
  echo "check-layers: $failures include(s) run against the layers; move the code down, or link the library in its CMakeLists.txt (DEPS)."
  exit 1
fi
echo "check-layers: every include goes down the folders and stays within the libraries its library links."
