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
        -O)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --format)
            local types="wav"
            case ${COMP_WORDS[1]} in
                trim | crop | speed) types="mp4 mov m4v" ;;
                extract-audio | audio-trim) types="m4a mp3 wav aifc aif 3gp 3g2" ;;
                gif) types="gif" ;;
            esac
            mapfile -t COMPREPLY < <(compgen -W "$types" -- "$cur")
            return
            ;;
        --from | --to | --scale | --factor | --rect | --part | --pitch | --rate | --speed | --delay | --name | -j)
            return
            ;;
    esac

    local job="-o -q --quiet --verbose"
    # The commands that also take several inputs into a folder.
    local batch="$job -O --name --format -j"
    local options
    case ${COMP_WORDS[1]} in
        info) options="--json" ;;
        trim) options="$batch --from --to --scale --mute --background --fast --exact-reencode" ;;
        crop) options="$batch --rect --from --to --mute --background" ;;
        speed) options="$batch --factor --from --to --scale --mute --background" ;;
        join) options="$job --part --scale --fast --exact-reencode" ;;
        extract-audio | audio-trim) options="$batch --from --to" ;;
        audio-join) options="$job --part" ;;
        mix) options="$job --length" ;;
        denoise) options="$batch" ;;
        voice) options="$batch --from --to --pitch --rate" ;;
        tempo) options="$batch --from --to --speed" ;;
        gif) options="$batch --from --to --scale --delay --loop" ;;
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
