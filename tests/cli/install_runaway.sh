# A kit program that runs on for ever, neither drawing nor asking for a key,
# ends `slotdisk install` with status 1 and says so, instead of hanging.
. "$(dirname "$0")/lib.sh"
export MTOOLS_SKIP_CHECK=1
run 0 new m
printf '\100\353\375' > loop.com    # inc ax; jmp back to it
mcopy -o -i m/card.img@@8704 loop.com ::INSTALL.COM || fail "mcopy refused the card"
run 1 install m
err_has "runs on without asking for a key"
echo ok
