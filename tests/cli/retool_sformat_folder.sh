# RETOOL in a folder where SFORMAT.COM is a folder: a clear refusal, nothing
# copied into it, no crash.
. "$(dirname "$0")/lib.sh"
mkdir -p f/SFORMAT.COM
: > f/FORMAT.COM
run 1 retool f
err_has "SFORMAT.COM is not a file"
[ -z "$(ls -A f/SFORMAT.COM)" ] || fail "something was copied into the folder SFORMAT.COM"
exit 0
