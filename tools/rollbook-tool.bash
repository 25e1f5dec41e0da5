# bash completion for rollbook-tool: commands, options, formats, file and directory names.
# Installed as share/bash-completion/completions/rollbook-tool.
#
# To add a command: put it in _rollbook_tool_commands and give it a line in
# _rollbook_tool_options (and in _rollbook_tool_operands when it takes file names). To add an
# option that takes a value: put it in _rollbook_tool_valued and, for a fixed set of values, a line
# in _rollbook_tool_values.

_rollbook_tool_commands="check export import find birthdays pdf text sync help"

# The options of each command (every command also takes --help and --quiet).
_rollbook_tool_options() {
  case "$1" in
    check) echo "--repair" ;;
    export) echo "--format --output -o" ;;
    import) echo "--format --dry-run --report" ;;
    birthdays) echo "--days --ics" ;;
    pdf | text) echo "--output -o" ;;
    sync) echo "--user --password-file --prefer --ca-file --allow-http --dry-run --report --config" ;;
  esac
}

# The options that take a value (the next word, or after "=").
_rollbook_tool_valued="--format --output -o --report --days --ics --user --password-file --prefer --ca-file --config"

# The values of an option of a command: words, "@file" for a file name, "" for free text.
_rollbook_tool_values() {
  case "$1 $2" in
    "export --format") echo "vcard4 vcard3 csv json" ;;
    "import --format") echo "auto vcard csv json" ;;
    "birthdays --days") echo "" ;;
    "sync --user") echo "" ;;
    "sync --prefer") echo "remote local" ;;
    *) echo "@file" ;;
  esac
}

# What the words that are not options name: "@file" (files, the last one may be the directory of
# the file set) or "@dir" (the directory of the file set).
_rollbook_tool_operands() {
  case "$1" in
    import | pdf | text) echo "@file" ;;
    *) echo "@dir" ;;
  esac
}

_rollbook_tool_complete_as() {  # KIND CUR: fills COMPREPLY with words, file or directory names
  local kind="$1" cur="$2"
  case "$kind" in
    @file)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      ;;
    @dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      ;;
    "") COMPREPLY=() ;;
    *) mapfile -t COMPREPLY < <(compgen -W "$kind" -- "$cur") ;;
  esac
}

_rollbook_tool() {
  local cur="${COMP_WORDS[COMP_CWORD]}" prev="" command=""
  [ "$COMP_CWORD" -gt 0 ] && prev="${COMP_WORDS[COMP_CWORD - 1]}"
  COMPREPLY=()
  if [ "$COMP_CWORD" -le 1 ]; then
    mapfile -t COMPREPLY < <(compgen -W "$_rollbook_tool_commands --help --version" -- "$cur")
    return 0
  fi
  command="${COMP_WORDS[1]}"
  [ "$command" = help ] && return 0

  # "--format=vc": the values after the "=" (bash splits the word at "=" unless told not to).
  if [ "$prev" = "=" ] && [ "$COMP_CWORD" -ge 2 ]; then
    prev="${COMP_WORDS[COMP_CWORD - 2]}"
  elif [ "$cur" = "=" ]; then
    cur=""
  fi
  local option
  for option in $_rollbook_tool_valued; do
    if [ "$prev" = "$option" ]; then
      _rollbook_tool_complete_as "$(_rollbook_tool_values "$command" "$prev")" "$cur"
      return 0
    fi
  done
  if [[ "$cur" == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_rollbook_tool_options "$command") --help --quiet" -- "$cur")
    return 0
  fi
  _rollbook_tool_complete_as "$(_rollbook_tool_operands "$command")" "$cur"
  return 0
}

complete -F _rollbook_tool rollbook-tool
