# `make install PREFIX=DIR` puts the program built in the build folder under
# test into DIR/bin, where it runs from anywhere; a PREFIX with a blank in
# it works too.
. "$(dirname "$0")/lib.sh"
source_dir=$(realpath "$(dirname "$0")/../..")
build_dir=$(realpath "$(dirname "$(dirname "$slotdisk")")")
prefix="$(pwd)/my prefix"
make -s -C "$source_dir" install BUILD="$build_dir" PREFIX="$prefix" >out.txt 2>err.txt ||
  { cat out.txt err.txt; fail "make install failed"; }
grep -qF "Installed $prefix/bin/slotdisk" out.txt || { cat out.txt; fail "make install did not say where"; }
cmp -s "$slotdisk" "$prefix/bin/slotdisk" || fail "the installed program is not the one built"
PATH="$prefix/bin:$PATH" slotdisk --version >out.txt 2>err.txt || fail "the installed slotdisk does not run"
grep -q "^slotdisk " out.txt || fail "slotdisk --version said: $(cat out.txt)"
echo ok
