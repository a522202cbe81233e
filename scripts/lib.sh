# What the test scripts share, sourced by each: their messages, prefixed with
# the script's name, and the reading of their options.

# shellcheck shell=bash

script_name=$(basename "$0" .sh)

say() { printf '%s\n' "$script_name: $*"; }
die() {
  say "$*" >&2
  exit 2
}

# Prints the script's usage: its opening comment.
usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; }

# parse_options OPTION... -- WORD...
# Reads the script's options from the WORDs. Each OPTION is "--name:variable",
# an option that takes a value ("--name VALUE" sets the variable), or
# "--name!variable", one that takes none (it sets the variable to 1). -h and
# --help print the usage and exit; an unknown option or a missing value is a
# usage error (exit 2).
parse_options() {
  local -A valued=() flagged=()
  while (($#)) && [[ $1 != -- ]]; do
    if [[ $1 == *:* ]]; then valued[${1%%:*}]=${1#*:}; else flagged[${1%%!*}]=${1#*!}; fi
    shift
  done
  shift
  while (($#)); do
    case $1 in
      -h | --help)
        usage
        exit 0
        ;;
    esac
    if [[ -n $1 && -n ${flagged[$1]+set} ]]; then
      printf -v "${flagged[$1]}" 1
      shift
      continue
    fi
    [[ -n $1 && -n ${valued[$1]+set} ]] || die "unknown option $1 (--help lists them)"
    (($# >= 2)) || die "$1 needs a value"
    printf -v "${valued[$1]}" '%s' "$2"
    shift 2
  done
}
