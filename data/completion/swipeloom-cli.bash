# bash completion for swipeloom-cli                                          -*- shell-script -*-
#
# Everything offered comes from the program itself, so that new commands and options complete
# without a change here: the commands from "swipeloom-cli --help", a command's options and the
# kind of each argument from "swipeloom-cli COMMAND --help" (its first line, the usage, names
# arguments ID|NAME, FILE, DIR), and scheme names from "swipeloom-cli list --json". The help is
# in the app's language, so only its layout is read, never its words.

# The text a word stands for, without running anything: quotes and backslashes removed.
# Sets REPLY to that text and _swipeloom_cli_open_quote to the quote left open, if any.
_swipeloom_cli_dequote()
{
    local word=$1 text= quote= char i
    for ((i = 0; i < ${#word}; i++)); do
        char=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $char == "'" ]]; then quote=; else text+=$char; fi
        elif [[ $quote == '"' ]]; then
            if [[ $char == '"' ]]; then
                quote=
            elif [[ $char == '\' && $((i + 1)) -lt ${#word} ]]; then
                ((i++))
                text+=${word:i:1}
            else
                text+=$char
            fi
        elif [[ $char == "'" || $char == '"' ]]; then
            quote=$char
        elif [[ $char == '\' ]]; then
            ((i++))
            text+=${word:i:1}
        else
            text+=$char
        fi
    done
    REPLY=$text
    _swipeloom_cli_open_quote=$quote
}

# The commands that "PROGRAM --help" lists: the first word of each line indented by two spaces
# and starting with a letter (no other line of the general help is).
_swipeloom_cli_commands()
{
    "$1" --help 2>/dev/null | awk '/^  [a-z]/ { print $1 }'
}

# A command's options: the "--name" words that start the lines indented by two spaces in
# "PROGRAM COMMAND --help".
_swipeloom_cli_options()
{
    printf '%s\n' "$2" | awk '/^  --/ { print $1 }'
    printf '%s\n' --help
}

# The argument words of a command's usage, the first line of its help, options left out:
# "apply ID|NAME [--logout]" gives "ID|NAME".
_swipeloom_cli_arguments()
{
    printf '%s\n' "$2" | awk -v command="$3" '
        NR == 1 {
            for (i = 1; i <= NF; i++) {
                if (seen && $i !~ /^\[?--/) print $i
                if ($i == command) seen = 1
            }
            exit
        }'
}

# Scheme names (and, for a word that starts like one, ids) from "PROGRAM list --json", one
# member per line as the program writes it. Names with escapes other than \" and \\ (control
# characters) cannot be typed anyway and are left out.
_swipeloom_cli_schemes()
{
    local program=$1 typed=$2 line value
    local -a names=() ids=()
    while IFS= read -r line; do
        if [[ $line =~ ^\ *\"(id|name)\":\ \"(.*)\",?$ ]]; then
            value=${BASH_REMATCH[2]}
            value=${value//\\\\/$'\x01'}
            value=${value//\\\"/\"}
            [[ $value == *\\* ]] && continue
            value=${value//$'\x01'/\\}
            if [[ ${BASH_REMATCH[1]} == name ]]; then names+=("$value"); else ids+=("$value"); fi
        fi
    done < <("$program" list --json 2>/dev/null)
    local candidate found=0
    for candidate in "${names[@]}"; do
        [[ $candidate == "$typed"* ]] && printf '%s\n' "$candidate" && found=1
    done
    if ((!found)) && [[ -n $typed ]]; then
        for candidate in "${ids[@]}"; do
            [[ $candidate == "$typed"* ]] && printf '%s\n' "$candidate"
        done
    fi
}

_swipeloom_cli()
{
    local cur prev words cword
    _init_completion || return

    local program=${words[0]} command= i
    local -i command_index=0
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            command_index=$i
            break
        fi
    done

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$(_swipeloom_cli_commands "$program")" -- "$cur"))
        fi
        return
    fi

    local help
    help=$("$program" "$command" --help 2>/dev/null) || return
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$(_swipeloom_cli_options "$program" "$help")" -- "$cur"))
        return
    fi

    # Which of the command's arguments is being typed: the words since the command that are not
    # options, the last kind repeating when it ends with "...".
    local -a kinds
    mapfile -t kinds < <(_swipeloom_cli_arguments "$program" "$help" "$command")
    local -i position=0
    for ((i = command_index + 1; i < cword; i++)); do
        [[ ${words[i]} != -* ]] && position+=1
    done
    local kind=
    if ((position < ${#kinds[@]})); then
        kind=${kinds[position]}
    elif ((${#kinds[@]} > 0)) && [[ ${kinds[-1]} == *... ]]; then
        kind=${kinds[-1]}
    fi

    case $kind in
    *ID\|NAME*)
        _swipeloom_cli_dequote "$cur"
        local quote=$_swipeloom_cli_open_quote name
        COMPREPLY=()
        while IFS= read -r name; do
            # Inside an open quote the text goes in as it is; elsewhere it is escaped.
            if [[ -n $quote ]]; then
                COMPREPLY+=("$name")
            else
                COMPREPLY+=("$(printf '%q' "$name")")
            fi
        done < <(_swipeloom_cli_schemes "$program" "$REPLY")
        ;;
    *FILE*)
        _filedir
        ;;
    *DIR*)
        _filedir -d
        ;;
    esac
}
complete -F _swipeloom_cli swipeloom-cli
