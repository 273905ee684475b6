# Shell steps the install and serve scripts share about the runtime root (sourced, not run).
# Run as root, they write only into folders nobody but root may change: a folder of root's
# that no other account may write cannot have its entries swapped for links under them.

# runtime_root_reachable HOME ACCOUNT: fails, saying which folder and what to do, when the
# service's account cannot pass a folder above HOME (a folder of root's of mode 0700, such as
# /root). An account not made yet passes what every account may pass.
runtime_root_reachable() {
  local home=$1 account=$2 folder=$1
  while [ "$folder" != / ]; do
    folder=$(dirname "$folder")
    [ -d "$folder" ] || continue
    if id -u "$account" >/dev/null 2>&1; then
      runuser -u "$account" -- test -x "$folder" && continue
    elif [ $((0$(stat -c %a "$folder") & 1)) -ne 0 ]; then
      continue
    fi
    echo "The runtime root $home lies inside $folder, which the service account '$account' may not pass;" \
         "nothing was installed. Choose a TESSARO_HOME the account can reach (the default /var/lib/tessaro," \
         "for example), or let every account pass that folder: chmod o+x $folder" >&2
    return 1
  done
}

# root_only_folder DIR: fails, in words, unless DIR is a folder (not a link) of root's that no
# other account may write.
root_only_folder() {
  local dir=$1
  if [ -L "$dir" ] || [ ! -d "$dir" ] || [ "$(stat -c %u "$dir")" != 0 ] ||
     [ $((0$(stat -c %a "$dir") & 022)) -ne 0 ]; then
    echo "$dir is not a folder of root's that only root may change; nothing was written into it." >&2
    return 1
  fi
}

# fresh_root_folder DIR MODE [GROUP]: DIR made root's (group GROUP, default root) with MODE;
# what stood under its name that was not such a folder (a link, another account's folder left
# by an earlier version) goes first. Its parent must be root's alone.
fresh_root_folder() {
  local dir=$1 mode=$2 group=${3:-root}
  root_only_folder "$(dirname "$dir")" || return 1
  if [ -e "$dir" ] || [ -L "$dir" ]; then
    root_only_folder "$dir" 2>/dev/null || rm -rf -- "$dir"
  fi
  [ -d "$dir" ] || mkdir -m "$mode" -- "$dir"
  chown "root:$group" -- "$dir"
  chmod "$mode" -- "$dir"
  root_only_folder "$dir"
}
