#!/usr/bin/env bash
# .ci/check-levels against a copy of the tree with one bad edit at a time: each case must fail
# with its line, and the copy as it is must pass.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Hard links where the scratch folder is on the tree's file system: every edit below writes a new
# file (sed -i, write), never into the tree's own.
copy=(cp -r)
if ln "$root/.ci/check-levels" "$scratch/link" 2>/dev/null; then copy=(cp -al); fi

fresh_copy() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree/src"
  "${copy[@]}" "$root/.ci" "$root/docs" "$root/sidecar" "$scratch/tree/"
  "${copy[@]}" "$root/src/halvora" "$scratch/tree/src/"
}

# A source file of the copy holding the given lines.
write() {
  local path=$scratch/tree/$1
  shift
  mkdir -p "$(dirname "$path")"
  rm -f "$path"
  printf '%s\n' "$@" > "$path"
}

failures=0
# case <name> <expected line, as a fixed text> <edit...>
case_of() {
  local name=$1 expected=$2
  shift 2
  fresh_copy
  "$@"
  local output status
  output=$("$scratch/tree/.ci/check-levels" 2>&1)
  status=$?
  if [[ -z $expected ]]; then
    if ((status != 0)); then
      echo "FAIL $name: the check failed on the tree as it is:"
      echo "$output"
      failures=$((failures + 1))
    else
      echo "ok   $name"
    fi
  elif ((status == 0)) || ! grep -qF -- "$expected" <<<"$output"; then
    echo "FAIL $name: expected a failure with: $expected"
    echo "$output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

unchanged() { :; }
graph_in_auth() {
  write src/halvora/auth/probe.cpp '#include "halvora/graph/service.hpp"'
}
auth_graph_cycle() {
  graph_in_auth
  sed -i 's/^hv_module(auth LEVEL [0-9]*/& SAME_LEVEL graph/' "$scratch/tree/src/halvora/auth/CMakeLists.txt"
}
kit_includes_workload() {
  write src/halvora/workloads/kit/probe.cpp '#include "halvora/workloads/mail/migrate_mailboxes.hpp"'
}
indented_upward() {
  write src/halvora/graph/probe.cpp '#if defined(HALVORA_PROBE)' '  #include "halvora/engine/run.hpp"' '#endif'
}
spaced_upward() {
  write src/halvora/net/probe.hpp '#ifdef HALVORA_PROBE' '#  include <halvora/auth/token_source.hpp>' '#endif'
}
undeclared_lower() {
  write src/halvora/workloads/security/probe.cpp '#include "halvora/keyring/credential_store.hpp"'
}
not_lower_dependency() {
  write src/halvora/workloads/probe/CMakeLists.txt \
    'hv_module(workloads/probe LEVEL 4 DEPS base preview SAME_LEVEL workloads/kit SOURCES probe.cpp)'
  write src/halvora/workloads/probe/probe.cpp '#include "halvora/preview/preview.hpp"'
}
same_level_not_listed() {
  write src/halvora/workloads/mail/probe.cpp '#include "halvora/workloads/drive/drive_item.hpp"'
}
same_level_of_other_level() {
  sed -i 's/^hv_module(auth LEVEL [0-9]*/& SAME_LEVEL base/' "$scratch/tree/src/halvora/auth/CMakeLists.txt"
}
no_declaration() {
  write src/halvora/stray/stray.cpp '#include "halvora/base/result.hpp"'
}
sidecar_beyond_base() {
  write sidecar/src/quorvel/probe.cpp '    #include "halvora/net/http_client.hpp"'
}
stale_table() {
  sed -i 's/^| L0 | `base` |/| L0 | `base`, `net` |/' "$scratch/tree/docs/ARCHITECTURE.md"
}

case_of unchanged '' unchanged
case_of graph_in_auth 'src/halvora/auth/probe.cpp:1: auth (L2) includes halvora/graph/service.hpp of graph (L2), of its own level, not in its SAME_LEVEL' graph_in_auth
case_of auth_graph_cycle 'the SAME_LEVEL lists go round a cycle' auth_graph_cycle
case_of kit_includes_workload 'src/halvora/workloads/kit/probe.cpp:1: workloads/kit (L4) includes halvora/workloads/mail/migrate_mailboxes.hpp of workloads/mail (L4), of its own level, not in its SAME_LEVEL' kit_includes_workload
case_of indented_upward 'src/halvora/graph/probe.cpp:2: graph (L2) includes halvora/engine/run.hpp of engine (L3), of a higher level' indented_upward
case_of spaced_upward 'src/halvora/net/probe.hpp:2: net (L1) includes halvora/auth/token_source.hpp of auth (L2), of a higher level' spaced_upward
case_of undeclared_lower 'src/halvora/workloads/security/probe.cpp:1: workloads/security (L4) includes halvora/keyring/credential_store.hpp of keyring (L1), of a lower level, not in its DEPS' undeclared_lower
case_of not_lower_dependency 'src/halvora/workloads/probe/CMakeLists.txt: workloads/probe (L4) declares preview (L4) in DEPS, which holds only modules of a lower level' not_lower_dependency
case_of same_level_not_listed 'src/halvora/workloads/mail/probe.cpp:1: workloads/mail (L4) includes halvora/workloads/drive/drive_item.hpp of workloads/drive (L4), of its own level, not in its SAME_LEVEL' same_level_not_listed
case_of same_level_of_other_level 'auth (L2) lists base (L0) in SAME_LEVEL, which holds only modules of its own level' same_level_of_other_level
case_of no_declaration 'src/halvora/stray/stray.cpp: its folder declares no module' no_declaration
case_of sidecar_beyond_base 'sidecar/src/quorvel/probe.cpp:1: Quorvel includes only halvora/base of the core' sidecar_beyond_base
case_of stale_table 'docs/ARCHITECTURE.md: its level table is not the one the hv_module declarations give' stale_table

((failures == 0))
