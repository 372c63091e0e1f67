#!/bin/sh
# Dependencies run one way: app/ -> relaunch/ -> options/ -> platform/.
# Prints every include that points the other way, and fails if there is one.
cd "${1:?usage: layering_test.sh <source root>}" || exit 2
status=0
forbid() {  # <folder> <folders it must not include, as an ERE alternation>
  if grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($2)/" "$1"; then
    status=1
  fi
}
forbid platform 'app|options|relaunch'
forbid options 'app|relaunch'
forbid relaunch 'app'
exit $status
