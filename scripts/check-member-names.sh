#!/bin/sh
# Fails when the sources of the libraries built on Qt (src/foundation,
# src/service, src/widgets, src/app, src/windows and src/main.cpp; or the
# files and folders given) declare a name that ends in "_": their members
# are plain lowerCamelCase names (README, beside the brace rule). A member,
# a parameter or a variable is found where it is declared, each file read
# whole with its comments, string literals and preprocessor lines blanked:
# a declaration clang-format wrapped, every declarator of
# "int x = 0, y_ = 1;", a type with parentheses in it
# ("std::function<void(int)>", "decltype(...)") and one after "alignas(...)"
# or an attribute ("[[maybe_unused]]"). A use is not a declaration, nor are
# the engine's types it names (std::vector<tagTaskBar_>). Prints
# "file:line:text" for each one found.
set -eu
if [ "$#" -eq 0 ]; then
  cd "$(dirname "$0")/.."
  set -- src/foundation src/service src/widgets src/app src/windows src/main.cpp
fi
found=$(find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z |
  xargs -0 -r perl -0777 -ne '
    my $source = $_;
    my @lines = split /\n/, $source, -1;
    # Blank what declares nothing, keeping every line where it is.
    my $blank = sub { (my $s = $_[0]) =~ s/[^\n]/ /g; $s };
    s{ (//[^\n]*) | (/\*.*?\*/) | (R"([^(\s]*)\(.*?\)\4") | ("(?:\\.|[^"\\\n])*") | (\x27(?:\\.|[^\x27\\\n])*\x27)
     | (^[ \t]*\#(?:[^\n]*\\\n)*[^\n]*) }{ $blank->($&) }gmsex;
    my $text = $_;
    my $re = qr{
      (?: \A | (?<=[;\{\}(,]) | (?<=:)(?<!::)(?!:) ) \s*
      (?<type>
        (?: (?&attr) \s* )*
        (?! (?: return|delete|throw|else|case|goto|new|sizeof|co_return|co_yield|co_await|using|namespace|operator|emit )\b )
        (?&word) (?: \s* (?: (?&word) | [*&]+ | (?&attr) ) )*?
      )
      (?: \s+ | (?<=[*&>)]) \s* ) [*&]* \s*
      (?<name> [A-Za-z_]\w*+ )
      (?= \s* (?: =(?!=) | [\{;\[,)] | :(?!:) ) )
      (?(DEFINE)
        (?<parens> \( (?: [^()\{\};]++ | (?&parens) )* \) )
        (?<angles> < (?: [^<>()\{\};]++ | (?&parens) | (?&angles) )* > )
        (?<attr> \[\[ (?: [^\[\]]++ | \[ [^\[\]]* \] )* \]\] | alignas \s* (?&parens) | template \s* (?&angles) )
        (?<name_part> (?: :: \s* )? [A-Za-z_]\w*+ (?: \s* (?&angles) )? )
        (?<word> decltype \s* (?&parens) | (?&name_part) (?: \s* :: \s* [A-Za-z_]\w*+ (?: \s* (?&angles) )? )* )
      )
    }x;
    # What follows a declarator up to the next one: its initializer.
    my $initializer = qr{
      (?: = (?: [^,;()\{\}\[\]]++ | (?&group) )* | (?&group) )?
      (?(DEFINE) (?<group> \( (?: [^()]++ | (?&group) )* \) | \{ (?: [^\{\}]++ | (?&group) )* \} | \[ (?: [^\[\]]++ | (?&group) )* \] ) )
    }x;
    my %reported;
    my $report = sub {
        my $line = 1 + (substr($text, 0, $_[0]) =~ tr/\n//);
        print "$ARGV:$line:$lines[$line - 1]\n" unless $reported{$line}++;
    };
    my $isFound = sub { $_[0] =~ /^[a-z]\w*_$/ };
    while ($text =~ /$re/g) {
        my ($name, $after) = ($+{name}, pos($text));
        # A class named ahead ("struct tagTaskBar_;"): a type of the engine.
        my $namesAClass = $+{type} =~ /^(?:friend\s+)?(?:class|struct|union|enum(?:\s+class)?)$/;
        $report->($after - length($name)) if $isFound->($name) && !$namesAClass;
        # The further declarators of the same declaration.
        pos($text) = $after;
        while ($text =~ /\G\s*$initializer\s*,\s*[*&]*\s*(?<more>[A-Za-z_]\w*+)(?=\s*(?:=(?!=)|[\{;\[,]))/gc) {
            $report->(pos($text) - length($+{more})) if $isFound->($+{more});
        }
        pos($text) = $after;
    }
  ')
if [ -n "$found" ]; then
  echo "$found"
  echo "$(echo "$found" | wc -l) name(s) ending in _: members of these libraries are plain names"
  exit 1
fi
