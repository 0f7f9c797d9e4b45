# shellcheck shell=bash
# What the formatting and shell checks passed before, kept outside the work
# tree (like the compiler's cache) so that a fresh clone on the same machine
# checks only what changed: a check's result depends on nothing but the
# files it reads, the checker's version and its settings. Source this file;
# it defines checked_files_new, checked_files_passed, checked_set_new and
# checked_set_passed. NBX_CHECKED_DIR names another folder than
# ~/.cache/nbx/checked; entries unused for a fortnight go.

_checked_dir() {
  echo "${NBX_CHECKED_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/nbx/checked}"
}

# checked_files_new <check> <settings> <file...>: sets checked_new to the
# files whose bytes have not passed the check with these settings (the
# checker's version and settings, as text) before, and keeps their keys
# for checked_files_passed.
checked_files_new() {
  local check=$1 settings=$2 dir sum path seen=0
  shift 2
  checked_new=("$@")
  _checked_waiting=()
  dir="$(_checked_dir)/$check-$(b2sum <<<"$settings" | cut -c1-32)"
  mkdir -p "$dir" 2>/dev/null || return 0
  checked_new=()
  find "$dir" -type f -mtime +14 -delete 2>/dev/null
  _checked_used=()
  while read -r sum path; do
    seen=$((seen + 1))
    if [ -e "$dir/${sum:0:32}" ]; then
      _checked_used+=("$dir/${sum:0:32}")
    else
      _checked_waiting+=("$dir/${sum:0:32}")
      checked_new+=("$path")
    fi
  done < <(b2sum -- "$@" 2>/dev/null)
  if ((seen != $#)); then
    # (A file that could not be read: the check sees every file.)
    checked_new=("$@")
    return 0
  fi
  ((${#_checked_used[@]})) && printf '%s\0' "${_checked_used[@]}" | xargs -0 touch --
  return 0
}

# checked_files_passed: the files of the last checked_new passed.
checked_files_passed() {
  ((${#_checked_waiting[@]})) && printf '%s\0' "${_checked_waiting[@]}" | xargs -0 touch --
  return 0
}

# checked_set_new <check> <settings> <file...>: true when the files, all
# together, have not passed the check with these settings before (a check
# that follows one file into another, such as shellcheck -x).
checked_set_new() {
  local check=$1 settings=$2 dir key
  shift 2
  dir="$(_checked_dir)/$check"
  mkdir -p "$dir" 2>/dev/null || return 0
  find "$dir" -type f -mtime +14 -delete 2>/dev/null
  key=$({ echo "$settings"; b2sum -- "$@"; } | b2sum | cut -c1-32)
  _checked_set="$dir/$key"
  if [ -e "$_checked_set" ]; then
    touch -- "$_checked_set"
    return 1
  fi
}

# checked_set_passed: the files of the last checked_set_new passed.
checked_set_passed() {
  touch -- "$_checked_set" 2>/dev/null
  return 0
}
