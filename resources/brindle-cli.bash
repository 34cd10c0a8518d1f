# bash completion for brindle-cli                            -*- shell-script -*-
# Commands and options as `brindle-cli --help` lists them; the install check
# compares the two, so a new command cannot be forgotten here.

_brindle_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local commands="info trim crop speed join extract-audio audio-trim audio-join mix denoise voice tempo gif"

    if [[ $COMP_CWORD -eq 1 ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$commands --help --version" -- "$cur")
        return
    fi

    # Options whose value is a word from a short list, or a file.
    case $prev in
        --length)
            mapfile -t COMPREPLY < <(compgen -W "longest shortest" -- "$cur")
            return
            ;;
        --loop)
            mapfile -t COMPREPLY < <(compgen -W "forever" -- "$cur")
            return
            ;;
        -o | --background)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        --from | --to | --scale | --factor | --rect | --part | --pitch | --rate | --speed | --delay)
            return
            ;;
    esac

    local job="-o -q --quiet --verbose"
    local options
    case ${COMP_WORDS[1]} in
        info) options="--json" ;;
        trim) options="$job --from --to --scale --mute --background" ;;
        crop) options="$job --rect --from --to --mute --background" ;;
        speed) options="$job --factor --from --to --scale --mute --background" ;;
        join) options="$job --part --scale" ;;
        extract-audio | audio-trim) options="$job --from --to" ;;
        audio-join) options="$job --part" ;;
        mix) options="$job --length" ;;
        denoise) options="$job" ;;
        voice) options="$job --from --to --pitch --rate" ;;
        tempo) options="$job --from --to --speed" ;;
        gif) options="$job --from --to --scale --delay --loop" ;;
        *) return ;;
    esac

    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -F _brindle_cli brindle-cli
