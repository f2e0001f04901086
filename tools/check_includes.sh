#!/bin/sh
# Checks that includes only look down the layers, and names each file and
# include that does not:
#
#   app -> exchange -> store -> platform -> platform/base
#
# The platform folders use base and never each other. Inside app, main.cpp
# is the one place where the front ends meet: it starts the command line or
# the menu program (menu.*, screens.*), which runs the menu's commands
# (menu/); the command line starts the server (server/) for `serve`. The
# words both front ends say (lock_refusal.h) and the version stand at the
# top of app/ for any of them. The sample checker (data/check) reads the
# groups text, as import does. The tests and the bench may include anything.
#
#   tools/check_includes.sh   (from the top of the work tree; lists files with git)
set -eu
cd "$(dirname "$0")/.."

git ls-files '*.cpp' '*.h' | grep -Ev '^(tests|bench)/' | xargs grep -Hn '^#include "' |
  awk '
    # The layer a file of the project belongs to; empty for one outside them.
    function layer(path, parts) {
      split(path, parts, "/")
      if (path ~ /^platform\/base\//) return "platform/base"
      if (path ~ /^platform\/[^\/]+\//) return "platform/" parts[2]
      if (path ~ /^(store|exchange)\//) return parts[1]
      if (path == "app/main.cpp") return "app/main"
      if (path ~ /^app\/(menu|screens)\.[^\/]*$/) return "app/menu-program"
      if (path ~ /^app\/(menu|cli|server)\//) return "app/" parts[2]
      if (path ~ /^app\//) return "app/shared"
      if (path ~ /^data\/check\//) return "data/check"
      return ""
    }
    BEGIN {
      # The layers each layer may include besides its own, as patterns.
      below["platform/base"] = "^$"
      below["store"] = "^platform/"
      below["exchange"] = "^(store|platform/)"
      below["data/check"] = "^(exchange|store|platform/)"
      below["app/server"] = "^(exchange|store|platform/)"
      below["app/menu"] = "^(app/shared|exchange|store|platform/)"
      below["app/cli"] = "^(app/server|app/shared|exchange|store|platform/)"
      below["app/menu-program"] = "^(app/menu|app/shared|exchange|store|platform/)"
      below["app/main"] = "^(app/|exchange|store|platform/)"
      below["app/shared"] = "^platform/"
      status = 0
    }
    {
      file = $0; sub(/:.*/, "", file)
      number = $0; sub(/^[^:]*:/, "", number); sub(/:.*/, "", number)
      included = $0; sub(/^[^"]*"/, "", included); sub(/".*/, "", included)
      from = layer(file); to = layer(included)
      if (from == "" || to == "" || to == from) next
      allowed = (from in below) ? below[from] : "^platform/base$"
      if (to !~ allowed) {
        said = allowed; gsub(/[\^$()]/, "", said); gsub(/\|/, ", ", said)
        printf "%s:%s: includes %s, but %s may include only its own files and %s\n", \
          file, number, included, from, (said == "" ? "nothing else" : said)
        status = 1
      }
    }
    END { exit status }
  '
