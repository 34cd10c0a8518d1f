# Shared set-up of the benchmark scripts (sourced, not run).
#   need_tools TOOL...   stop with a hint when a tool is missing
#   make_work_dir        $work: a scratch folder removed on exit
#   need_cli             $cli: the brindle-cli of $build, which must be built
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install-deps.sh)"; exit 1; }
  done
}

make_work_dir() {
  work=$(mktemp -d /tmp/brindle-bench-XXXXXX)
  trap 'rm -rf "$work"' EXIT
}

need_cli() {
  cli=$build/src/cli/brindle-cli
  [ -x "$cli" ] || { echo "build brindle-cli first (scripts/build.sh $build)"; exit 1; }
}
