#!/usr/bin/env bash
# Fails when the program's folders include each other in a circle.
#
#     scripts/check-include-cycles.sh [app-folder]
#
# Every quoted #include of "app/..." in a file under app/ is an edge from the
# file's folder to the included file's folder. The edges are checked twice:
# between the top folders (window, compose, ui, ...), where a circle means two
# windows that cannot be understood or tested one without the other, and
# between the folders as they are (update and update/logic apart), so that a
# logic library never reaches back into the windows that use it. tsort finds
# the circles and names one of them.
set -euo pipefail

app=${1:-"$(cd "$(dirname "$0")/.." && pwd)/app"}
root=$(cd "$app/.." && pwd)
app=$(cd "$app" && pwd)

# "from to" per line, folders relative to the source root; files directly in
# app/ (main.cpp) belong to the folder app itself.
edges=$(
  cd "$root"
  find "${app#"$root"/}" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 grep -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"app/' |
    sed -E 's|^([^:]*)/[^/:]*:[[:space:]]*#[[:space:]]*include[[:space:]]+"(app/[^"]*)/[^/"]*".*$|\1 \2|' |
    sort -u
)

if [[ -z $edges ]]; then
  echo "no includes of app/ found under $app" >&2
  exit 1
fi

top() {
  awk 'function top(dir, parts) { return split(dir, parts, "/") > 1 ? parts[1] "/" parts[2] : dir }
       { print top($1), top($2) }'
}

status=0
for level in top folder; do
  if [[ $level == top ]]; then
    list=$(top <<<"$edges" | sort -u)
  else
    list=$edges
  fi
  if ! report=$(tsort <<<"$list" 2>&1 >/dev/null) || [[ -n $report ]]; then
    echo "Folders under app/ include each other in a circle ($level level):" >&2
    # tsort names the members of one circle; show the includes between them.
    members=$(sed -n 's/^tsort: //p' <<<"$report" | grep -v 'input contains a loop' | sort -u)
    while read -r from to; do
      if grep -qxF "$from" <<<"$members" && grep -qxF "$to" <<<"$members" && [[ $from != "$to" ]]; then
        echo "  $from includes $to" >&2
      fi
    done <<<"$list"
    status=1
  fi
done

if [[ $status -eq 0 ]]; then
  echo "No include circles among the folders under app/:"
  top <<<"$edges" | sort -u | awk '$1 != $2 { print "  " $1 " -> " $2 }'
fi
exit $status
