# bash completion for lumacord: its subcommands and options.
#
# The words come from the program's own --help (the one being completed,
# COMP_WORDS[0]), so they are those of the version installed: the top level
# and each subcommand given so far list their "Subcommands:" and "Options:".
# The options of the top level may also follow a subcommand.

# The names a --help section lists. $1: the section ("Subcommands" or
# "Options"); the rest: the command to ask, without --help.
_lumacord_listed() {
  local section=$1
  shift
  "$@" --help 2>/dev/null | awk -v section="$section:" '
    $0 == section { inside = 1; next }
    inside && /^[^ ]/ { exit }
    inside && NF > 0 { n = split($1, names, ","); for (i = 1; i <= n; ++i) print names[i] }'
}

_lumacord() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  COMPREPLY=()
  case $prev in
    --out | --download | --log | --password-file | --filename | --hook)
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    --device | --sim | --ptpip | --count | --interval | --frames | --seconds | --model | --hook-timeout | --insert-mode)
      return  # a value of the user's own
      ;;
  esac
  # The subcommands given so far, each one of the previous one's.
  local -a command=("${COMP_WORDS[0]}")
  local i word
  local subcommands
  subcommands=$(_lumacord_listed Subcommands "${command[@]}")
  for ((i = 1; i < COMP_CWORD; ++i)); do
    word=${COMP_WORDS[i]}
    [[ $word == -* ]] && continue
    if grep -qxF -- "$word" <<<"$subcommands"; then
      command+=("$word")
      subcommands=$(_lumacord_listed Subcommands "${command[@]}")
    fi
  done
  local words
  if [[ $cur == -* ]]; then
    words=$(_lumacord_listed Options "${command[@]}")
    ((${#command[@]} > 1)) && words+=$'\n'$(_lumacord_listed Options "${COMP_WORDS[0]}")
  else
    words=$subcommands
  fi
  mapfile -t COMPREPLY < <(compgen -W "$(sort -u <<<"$words")" -- "$cur")
}

complete -F _lumacord lumacord
