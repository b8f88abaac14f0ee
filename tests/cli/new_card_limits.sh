# A card geometry that cannot work is refused before anything is made, with
# the limits named, and never leaves a half-made folder.
. "$(dirname "$0")/lib.sh"
run 2 new d --card-cylinders 1024 --card-heads 16
err_has "a card holds at most 65,535"
[ ! -e d ] || fail "a half-made folder was left"
run 2 new d --card-cylinders 1000 --card-heads 16
err_has "a card holds at most 65,535"
run 2 new d --card-cylinders 2 --card-heads 2
err_has "has no room for the DOS system and the kit; with 2 heads it needs at least"
[ ! -e d ] || fail "a half-made folder was left"
mkdir e
run 2 new e --card-cylinders 3 --card-heads 4
[ -d e ] && [ -z "$(ls -A e)" ] || fail "the empty folder was not left empty"
run 0 new d --card-cylinders 963 --card-heads 4
[ -f d/card.img ] || fail "the largest card was not made"
exit 0
