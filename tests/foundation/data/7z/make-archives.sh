#!/bin/sh
# Rebuilds the committed 7z archives from the folder "content" with Debian's
# 7zip package (7zz). The archive tests extract them and compare the result
# with "content"; only needed again when "content" changes.
set -eu
cd "$(dirname "$0")"
rm -f lzma2_bcj.7z lzma_bcj2.7z
(cd content && 7zz a -t7z -m0=LZMA2 -mf=BCJ -ms=on -mtm=off -mtc=off -mta=off ../lzma2_bcj.7z . >/dev/null)
(cd content && 7zz a -t7z -m0=LZMA -mf=BCJ2 -ms=on -mtm=off -mtc=off -mta=off ../lzma_bcj2.7z . >/dev/null)
