#!/bin/bash
# The bash completion of swipeloom-cli: a table of partial command lines and what completing
# their last word offers, run in bash with bash-completion and the real program (its schemes in
# the temporary home of the test session).
#   tst_completion.sh COMPLETION_SCRIPT CLI_PROGRAM
set -uo pipefail
script=$1 cli=$2

[ -f /usr/share/bash-completion/bash_completion ] ||
    { echo "SKIP: bash-completion is not installed (Debian package bash-completion)"; exit 77; }
[ -n "${HOME:-}" ] && [[ $HOME == /tmp/* || $HOME == "${TMPDIR:-/tmp}"/* ]] ||
    { echo "run it in a test session (scripts/test-session.sh): it adds schemes to \$HOME" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/swipeloom-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/files"
ln -s "$cli" "$work/bin/swipeloom-cli"
export PATH="$work/bin:$PATH"

i=0
for name in 'Work setup' 'Working late' 'Quote "this"' 'Back\slash' '中文方案'; do
    i=$((i + 1))
    json_name=${name//\\/\\\\}
    json_name=${json_name//\"/\\\"}
    printf '{"id":"%08d-0000-1000-8000-000000000000","name":"%s"}' "$i" "$json_name" \
        >"$work/scheme$i.json"
done
swipeloom-cli import "$work"/scheme*.json >/dev/null || { echo "cannot import the schemes" >&2; exit 1; }
touch "$work/files/alpha.json" "$work/files/beta.json"

# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
# shellcheck source=/dev/null
source "$script"

# Completes the last word of LINE (words split as the shell would, the last one as typed) and
# prints the offers sorted, separated by "|".
complete_line() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    local -a typed
    read -ra typed <<<"$line"
    # A line that ends in a space completes a new, empty word.
    if [[ $line == *" " ]]; then typed+=(""); fi
    # Words the test writes with escaped spaces or an open quote are joined back into one.
    local -a joined=()
    local word quotes
    for word in "${typed[@]}"; do
        quotes=
        ((${#joined[@]})) && quotes=${joined[-1]//[^\']/}
        if ((${#joined[@]})) && [[ ${joined[-1]} == *\\ || $((${#quotes} % 2)) == 1 ]]; then
            joined[-1]+=" $word"
        else
            joined+=("$word")
        fi
    done
    COMP_WORDS=("${joined[@]}")
    COMP_CWORD=$((${#joined[@]} - 1))
    COMPREPLY=()
    (cd "$work/files" && _swipeloom_cli swipeloom-cli "${COMP_WORDS[COMP_CWORD]}" \
        "${COMP_WORDS[COMP_CWORD - 1]}" && printf '%s\n' "${COMPREPLY[@]}") | LC_ALL=C sort | paste -sd'|'
}

# Every command the program lists is offered (whatever commands come later), these among them.
commands=$(swipeloom-cli --help | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p' | LC_ALL=C sort |
    paste -sd'|')
for command in apply config export import import-desktop list show validate; do
    grep -q "|$command|" <<<"|$commands|" ||
        { echo "FAIL: swipeloom-cli --help does not list $command" >&2; exit 1; }
done

# Partial command line → offers ("|"-separated, sorted as C sorts).
cases=(
    "swipeloom-cli |$commands"
    "swipeloom-cli im|import|import-desktop"
    "swipeloom-cli --|--help|--version"
    "swipeloom-cli list --|--help|--json"
    "swipeloom-cli apply --|--dry-run|--help|--logout|--yes"
    "swipeloom-cli apply Wo|Work\\ setup|Working\\ late"
    "swipeloom-cli apply Work\\ s|Work\\ setup"
    "swipeloom-cli apply 'Work s|Work setup"
    "swipeloom-cli show Qu|Quote\\ \\\"this\\\""
    "swipeloom-cli show Back|Back\\\\slash"
    "swipeloom-cli config 中|中文方案"
    "swipeloom-cli show 00000002|00000002-0000-1000-8000-000000000000"
    "swipeloom-cli show Nothing|"
    "swipeloom-cli apply Work\\ setup |"
    "swipeloom-cli export Working\\ late |alpha.json|beta.json"
    "swipeloom-cli export Working\\ late a|alpha.json"
    "swipeloom-cli import |alpha.json|beta.json"
    "swipeloom-cli import alpha.json b|beta.json"
    "swipeloom-cli list |"
    "swipeloom-cli nonsense |"
)
failures=0
for row in "${cases[@]}"; do
    line=${row%%|*}
    expected=${row#*|}
    got=$(complete_line "$line")
    if [ "$got" != "$expected" ]; then
        echo "FAIL: '$line' offers '$got', expected '$expected'" >&2
        failures=$((failures + 1))
    fi
done
if [ "$failures" -gt 0 ]; then
    echo "$failures of ${#cases[@]} cases failed" >&2
    exit 1
fi
echo "${#cases[@]} completion cases pass"
