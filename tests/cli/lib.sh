# Shared by the command-line tests: sh NAME.sh SLOTDISK WORKDIR
set -u
slotdisk=$1 work=$2
rm -rf "$work"
mkdir -p "$work"
cd "$work" || exit 1

fail() {
  echo "FAIL: $*"
  exit 1
}

# run EXPECTED_STATUS ARGS...: runs slotdisk, keeping stdout and stderr in out.txt and err.txt.
run() {
  want=$1
  shift
  "$slotdisk" "$@" >out.txt 2>err.txt
  got=$?
  [ "$got" -eq "$want" ] || { cat out.txt err.txt; fail "slotdisk $* gave status $got, not $want"; }
}

# err_has TEXT: standard error of the last run holds TEXT.
err_has() {
  grep -qF -- "$1" err.txt || { cat err.txt; fail "standard error lacks \"$1\""; }
}
