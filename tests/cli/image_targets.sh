# mkdos and mkblank replace an existing diskette image only with --force, and
# never a file of another size, a device, a FIFO, a link or a folder.
. "$(dirname "$0")/lib.sh"
for command in mkdos mkblank; do
  printf 'keep me' > existing.img
  run 2 $command existing.img
  err_has "exists (--force replaces it)"
  [ "$(cat existing.img)" = "keep me" ] || fail "$command replaced an image without --force"
  # --force replaces an image, but a file of no diskette's size is no image.
  run 2 $command existing.img --force
  err_has "existing.img is not a diskette image (7 bytes)"
  [ "$(cat existing.img)" = "keep me" ] || fail "$command --force replaced a file that is no image"
  head -c 368640 /dev/zero > existing.img
  run 0 $command existing.img --force
  [ "$(wc -c < existing.img)" -eq 1474560 ] || fail "$command --force did not replace the image"

  rm -f fifo; mkfifo fifo
  run 2 $command fifo --force
  err_has "is not a regular file"
  [ -p fifo ] || fail "$command replaced a FIFO"

  printf 'target' > target; rm -f link.img; ln -s target link.img
  run 2 $command link.img --force
  [ -L link.img ] && [ "$(cat target)" = "target" ] || fail "$command replaced a symbolic link"

  mkdir -p folder.img
  run 2 $command folder.img --force
  [ -d folder.img ] || fail "$command replaced a folder"
done
run 0 mkblank new.img
[ -f new.img ] || fail "mkblank made nothing"
exit 0
