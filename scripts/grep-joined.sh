#!/bin/sh
# grep-joined.sh PATTERN FOLDER...
# Prints "file:line:text" for each line of the C++ sources (*.cpp, *.h) under
# the folders where a match of the Perl PATTERN starts. Each file is read
# whole, so a match may run across lines: a call broken after its "(", a
# string literal continued on the next line. A line is printed once however
# many matches start on it. The checks of the look table share it.
set -eu
pattern=$1
shift
find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
  PATTERN=$pattern xargs -0 -r perl -0777 -ne '
    BEGIN { $re = qr/$ENV{PATTERN}/ }
    my @lines = split /\n/, $_, -1;
    my $last = 0;
    while (/$re/g) {
        my $line = 1 + (substr($_, 0, $-[0]) =~ tr/\n//);
        next if $line == $last;
        $last = $line;
        print "$ARGV:$line:$lines[$line - 1]\n";
    }'
