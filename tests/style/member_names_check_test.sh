#!/bin/sh
# The member naming check: each declaration of a name ending in "_" is
# found, as clang-format wraps it too, and the forms that declare none pass
# (a use of the engine's types, a function, a parameter, a local, a comment,
# a string, a character literal, a macro; a literal '"' opens no string).
# Each case (lines up to a blank line) is a planted source file of its own;
# the check runs once over the found cases, which it must fail on and name
# each one of, and once over the clean cases, which it must pass naming
# none.
#   member_names_check_test.sh SCRIPTS_FOLDER
set -eu
check=$1/check-member-names.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

plant() { # found|clean, the cases on stdin, a blank line after each
  mkdir -p "$scratch/$1"
  awk -v RS= -v folder="$scratch/$1" '{ file = folder "/case" NR ".h"; print > file; close(file) }'
}

newline='
'
run() { # found|clean
  if sh "$check" "$scratch/$1" >"$scratch/$1.out"; then passed=yes; else passed=no; fi
  if [ "$1" = found ] && [ "$passed" = yes ]; then
    echo "check-member-names.sh: passed its found cases"
    failures=$((failures + 1))
  elif [ "$1" = clean ] && [ "$passed" = no ]; then
    echo "check-member-names.sh: failed its clean cases"
    failures=$((failures + 1))
  fi
  named=$newline$(cut -d: -f1 "$scratch/$1.out")$newline
  for planted in "$scratch/$1"/case*.h; do
    case "$named" in
    *"$newline$planted$newline"*) got=found ;;
    *) got=clean ;;
    esac
    if [ "$got" != "$1" ]; then
      echo "check-member-names.sh: expected $1, got $got: $(cat "$planted")"
      failures=$((failures + 1))
    fi
  done
}

plant found <<'CASES'
    QString label_;

    int alpha_ = 0;

    std::atomic<int> handle_{-1};

    QPointer<QTimeLine> fade_;

    const QString& text_;

    QWidget* host_ = nullptr;

    QTimeLine *rippleLine_ = nullptr;

    static int count_;

    int widths_[4];

    void setHost(QWidget* host_);

    void resize(int width_, int height);

    std::function<void(int)> callback_;

    std::function<void(QString const&, int)> itemCallback_ = nullptr;

    QPointer<QTimeLine>
        wrappedFade_;

    std::map<QString,
             std::vector<int>> table_ = {};

    void resize(int width,
                int height_);

    int x = 0, y_ = 1;

    QWidget *first = nullptr, *second_ = nullptr;

    std::vector<int> sizes{1, 2}, counts_;

    decltype(std::declval<QWidget>().size()) size_;

    alignas(16) unsigned char buffer_[64];

    [[maybe_unused]] int unused_ = 0;

    void take([[maybe_unused]] const QString& taken_);

    mutable QMutex lock_;

    unsigned flag_ : 1;

    for (const QString& line_ : lines) {}

    auto compare = [](const QString& left_, const QString& right) { return left_ < right; };

class Card {
public:
    int count_;
};
CASES
plant clean <<'CASES'
    QString label;

    QPointer<QWidget> hostWindow;

    std::vector<tagTaskBar_> apps = getPrivateCloudOpenedApps(rdpCode);

    for (const tagTaskBar_& app : apps) {}

std::vector<tagCLDAPPINFO_> RemoteDesktopManager::getRemoteAppList(int rdpCode)

    // The lock and the exit flags carry the g_ names of the original.

#define QEV_KEY_ 1

    bool same = alpha == other_;

    void setAlpha(int value);

    std::function<void(int)> callback() const;

    QString userText() const { return fullText; }

    void resize(int width,
                int height);

    int width = 0, height = 0;

    QWidget *first = nullptr, *second = make(other_, 2);

    /* int commented_ = 0; */

    // the old form: int count_ = 0;

    // done; int later_ = 0;

    /* f(int x_) */

    /* first, int second_; */

    const char* sample = "int quoted_ = 0;";

    const char* sample = "a; int quoted_ = 0;";

    const char* sample = "f(int quoted_)";

    const char* sample = "a, int quoted_;";

    const char* sample = "label: int quoted_;";

    const char* sample = R"x(a "; int raw_ = 0; ")x";

    bool ends = c == ';' || c == '(' || c == '"'; const char* shown = "; int quoted_ = 0;";

#define QEV_WRAPPED(x) \
    int planted_ = x;

#define W(x) { int planted_ = x; }

#define QEV_TWO int first; int planted_;

#define QEV_CALL f(int planted_)

#define QEV_LIST(x) f(x, int listed_)

#define QEV_LABEL done: int planted_;

    Q_PROPERTY(int alpha READ alpha WRITE setAlpha)

    Q_DECLARE_METATYPE(tagTaskBar_)

    return other_;

    delete host_;

    emit changed(value_);

    struct tagTaskBar_;

    engine::call<tagTaskBar_>(apps);
CASES

run found
run clean
if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) wrong"
  exit 1
fi
