#!/bin/sh
# Prints the AES-128-CBC known-answer rows of strings_cipher_test.cpp, made
# with the openssl command line tool rather than with our own code. Run once
# and paste; the rows are committed so the test needs no openssl binary.
set -eu
KEY_HEX=$(printf '%s' 'qevTestKey-16byt' | od -An -tx1 | tr -d ' \n')
IV_HEX=$(printf '%s' 'qevTestIv--16byt' | od -An -tx1 | tr -d ' \n')

padded() { # plain text -> base64 cipher with PKCS#7 padding
    printf '%s' "$1" | openssl enc -aes-128-cbc -K "$KEY_HEX" -iv "$IV_HEX" -base64 -A
}
raw_block() { # 16 bytes given as hex -> base64 cipher of that block without padding
    printf '%s' "$1" | xxd -r -p | openssl enc -aes-128-cbc -nopad -K "$KEY_HEX" -iv "$IV_HEX" -base64 -A
}

for plain in '' 'fifteen bytes!!' 'sixteen bytes!!!' 'seventeen bytes!!' '中文密码测试' '{"k_devid":"ab12"}'; do
    printf '    {"%s", "%s"},\n' "$(printf '%s' "$plain" | sed 's/"/\\"/g')" "$(padded "$plain")"
done
echo '--- raw blocks'
for hex in 4142434445464748494a4b4c4d4e4f00 4142434445464748494a4b4c4d4e4f11 \
           4142434445464748494a4b4c4d4e4fff 4142434445464748494a4b4c4d4e4f10 \
           4142434445464748494a4b4c4d585903 4142434445464748494a4b4c4d4e4f01; do
    printf '    {"%s", "%s"},\n' "$hex" "$(raw_block "$hex")"
done
echo '--- short and long keys (zero-filled / cut to 16 bytes)'
SHORT_HEX=$(printf '%s' 'short-key-15byt' | od -An -tx1 | tr -d ' \n')00
printf 'short: %s\n' "$(printf '%s' 'hello' | openssl enc -aes-128-cbc -K "$SHORT_HEX" -iv "$IV_HEX" -base64 -A)"
printf 'abc:   %s\n' "$(printf '%s' 'hello' | openssl enc -aes-128-cbc -K 61626300000000000000000000000000 -iv "$IV_HEX" -base64 -A)"
printf 'long:  %s\n' "$(printf '%s' 'hello' | openssl enc -aes-128-cbc -K "$KEY_HEX" -iv "$IV_HEX" -base64 -A)"
