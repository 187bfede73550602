#!/bin/bash
# Runs a command in private IPC, network and mount namespaces: its own System V keys,
# its own loopback (up) and its own /tmp, so system tests never clash with each other or the host.
if [ -z "$VOIP_IN_NS" ]; then
  export VOIP_IN_NS=1
  exec unshare --ipc --net --mount --propagation private --fork "$0" "$@"
fi
ip link set lo up || exit 1
# The source and build trees may themselves lie under /tmp: hold each such tree open, then bind it back
# into the private /tmp.
declare -A held=()
for path in "$VOIP_SOURCE_DIR" "$VOIP_BUILD_DIR" "$PWD" "$@"; do
  case "$path" in
    /tmp/?*)
      top=${path#/tmp/}
      top=${top%%/*}
      if [ -z "${held[$top]:-}" ] && [ -d "/tmp/$top" ]; then
        exec {fd}<"/tmp/$top" || exit 1
        held[$top]=$fd
      fi
      ;;
  esac
done
mount -t tmpfs -o mode=1777 tmpfs /tmp || exit 1
for top in "${!held[@]}"; do
  fd=${held[$top]}
  mkdir "/tmp/$top" && mount --no-canonicalize --bind "/proc/$$/fd/$fd" "/tmp/$top" || exit 1
  exec {fd}<&-
done
exec "$@"
