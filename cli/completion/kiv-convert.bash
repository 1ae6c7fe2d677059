# bash completion for kiv-convert: its options, and the values of --format,
# --encoder, --region and --bank-size. Needs nothing of the bash-completion package, which
# loads it by the command's name from share/bash-completion/completions.

_kiv_convert() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev="" option=""
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--format=c" comes as one word, or as three where COMP_WORDBREAKS holds '='.
  if [[ $cur == --*=* ]]; then
    option=${cur%%=*}
    cur=${cur#*=}
  elif [[ $cur == = ]]; then
    option=$prev
    cur=""
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  local values=""
  case $option in
    --format) values="dmc wav ca65 asm6 nesasm c" ;;
    --encoder) values="greedy trellis heard" ;;
    --region) values="ntsc pal" ;;
    --bank-size) values="4096 8192 16384" ;;
    --output-dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --bank)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    "") ;;
    *) return ;;  # a number, a time or a name: nothing to offer
  esac
  if [[ -n $option ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$values" -- "$cur")
    return
  fi
  if [[ $cur == -* ]]; then
    local options="--amp= --pitch= --low= --mid= --high= --encode= --decode= --bits= --region= --bit-reverse
      --no-model --format= --segment= --encoder= --pad --split --start-level= --end-level= --start= --end=
      --trim --trim= --normalize --normalize= --dc-block --max-bytes= --fit --loop --output-dir= --bank= --bank-size=
      --reserve-vectors -j --jobs=
      -q --quiet --info --json -h --help --version"
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    # An option that takes a value is completed up to its '=', where the value follows.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _kiv_convert kiv-convert
