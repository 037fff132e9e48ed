# Sourced by the scripts: how many compilers and tests may run at once.
# JOBS when set, else every core this process may use (nproc honours taskset).
jobs=${JOBS:-$(nproc)}
case "$jobs" in
  '' | *[!0-9]* | 0) echo "$(basename "$0"): JOBS must be a positive whole number, not '$jobs'" >&2; exit 2 ;;
esac
